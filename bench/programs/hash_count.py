table = {}
for _ in range(2):
    for i in range(100000):
        table[i] = table.get(i, 0) + 1
        table[f"k{i}"] = table.get(f"k{i}", 0) + 1
total = 0
for i in range(100000):
    total += table[i] + table[f"k{i}"]
print(total)
