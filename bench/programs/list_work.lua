-- List work: 3,000,000 appends, then an indexed sum over the whole list.
-- Prints 1498500000 (the sum of i % 1000 for i below 3,000,000).
local count = 3000000
local numbers = {}
for i = 0, count - 1 do
  numbers[#numbers + 1] = i % 1000
end
local total = 0
for i = 1, #numbers do
  total = total + numbers[i]
end
print(total)
