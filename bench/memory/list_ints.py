# Memory: a list of 3,000,000 ints held at once. Prints its length.
numbers = []
for i in range(3000000):
    numbers.append(i)
print(len(numbers))
