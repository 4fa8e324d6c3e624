-- Memory: a list of 3,000,000 ints held at once. Prints its length.
local numbers = {}
for i = 0, 3000000 - 1 do numbers[#numbers + 1] = i end
print(#numbers)
