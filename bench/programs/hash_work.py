# Hash work: 200,000 string keys stored, then every one looked up again.
# Prints 99900000 (the sum of the stored values i % 1000).
COUNT = 200000
table = {}
for i in range(COUNT):
    table[f"key{i}"] = i % 1000
total = 0
for i in range(COUNT):
    total += table[f"key{i}"]
print(total)
