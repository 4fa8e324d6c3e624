class Bench:
    def down(self, n):
        if n == 0:
            return 1
        return 1 + self.down(n - 1)


b = Bench()
total = 0
for _ in range(322581):
    total += b.down(30)
print(total)
