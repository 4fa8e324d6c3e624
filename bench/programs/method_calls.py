class Bench:
    def __init__(self):
        self.total = 0

    def add(self, value):
        self.total = self.total + value


b = Bench()
for _ in range(20000000):
    b.add(value=1)
print(b.total)
