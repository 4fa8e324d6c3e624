# List work: 3,000,000 appends, then an indexed sum over the whole list.
# Prints 1498500000 (the sum of i % 1000 for i below 3,000,000).
COUNT = 3000000
numbers = []
for i in range(COUNT):
    numbers.append(i % 1000)
total = 0
for i in range(len(numbers)):
    total += numbers[i]
print(total)
