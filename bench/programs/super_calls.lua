local Level0 = {}
Level0.__index = Level0
function Level0:value() return 1 end
local Level1 = setmetatable({}, Level0)
Level1.__index = Level1
function Level1:value() return 1 + Level0.value(self) end
local Level2 = setmetatable({}, Level1)
Level2.__index = Level2
function Level2:value() return 1 + Level1.value(self) end
local Level3 = setmetatable({}, Level2)
Level3.__index = Level3
function Level3:value() return 1 + Level2.value(self) end
local deepest = setmetatable({}, Level3)
local total = 0
for _ = 1, 2000000 do total = total + deepest:value() end
print(total)
