local Bench = {}
Bench.__index = Bench
function Bench:add(value) self.total = self.total + value end
local b = setmetatable({ total = 0 }, Bench)
for _ = 1, 20000000 do b:add(1) end
print(b.total)
