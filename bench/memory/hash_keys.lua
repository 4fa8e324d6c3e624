-- Memory: a hash of 200,000 string keys ("k0" ... "k199999") to ints held at
-- once. Prints the last value.
local table_ = {}
for i = 0, 200000 - 1 do table_["k" .. i] = i end
print(table_["k199999"])
