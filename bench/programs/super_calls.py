class Level0:
    def value(self):
        return 1


class Level1(Level0):
    def value(self):
        return 1 + super().value()


class Level2(Level1):
    def value(self):
        return 1 + super().value()


class Level3(Level2):
    def value(self):
        return 1 + super().value()


deepest = Level3()
total = 0
for _ in range(2000000):
    total += deepest.value()
print(total)
