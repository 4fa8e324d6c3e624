-- Hash work: 200,000 string keys stored, then every one looked up again.
-- Prints 99900000 (the sum of the stored values i % 1000).
local count = 200000
local table = {}
for i = 0, count - 1 do
  table["key" .. i] = i % 1000
end
local total = 0
for i = 0, count - 1 do
  total = total + table["key" .. i]
end
print(total)
