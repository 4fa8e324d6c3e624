local Bench = {}
Bench.__index = Bench
function Bench:down(n)
    if n == 0 then return 1 end
    return 1 + self:down(n - 1)
end
local b = setmetatable({}, Bench)
local total = 0
for _ = 1, 322581 do total = total + b:down(30) end
print(total)
