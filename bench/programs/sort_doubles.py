from functools import cmp_to_key


class Bench:
    def compare(self, x, y):
        return x - y


b = Bench()
values = [((i * 7919) % 200003) / 7.0 for i in range(200000)]
values.sort(key=cmp_to_key(b.compare))
print(values[0], values[-1])
