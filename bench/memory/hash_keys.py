# Memory: a hash of 200,000 string keys ("k0" ... "k199999") to ints held at
# once. Prints the last value.
table = {}
for i in range(200000):
    table["k%d" % i] = i
print(table["k199999"])
