local Bench = {}
Bench.__index = Bench
function Bench:compare(x, y) return x - y end
local b = setmetatable({}, Bench)
local values = {}
for i = 0, 199999 do values[#values + 1] = ((i * 7919) % 200003) / 7.0 end
table.sort(values, function(x, y) return b:compare(x, y) < 0 end)
print(values[1], values[#values])
