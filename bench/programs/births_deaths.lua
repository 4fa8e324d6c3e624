-- Births and deaths in a steady population that iterates (see births_deaths.py).
local POPULATION, PER_ITERATION, BIRTHS = 1000, 500, 1000000
local Creature = {}
Creature.__index = Creature
function Creature.new() return setmetatable({ age = 0 }, Creature) end
function Creature:iterate() self.age = self.age + 1 end

local population = {}
for i = 1, POPULATION do population[i] = Creature.new() end
local births, seed = 0, 1
while true do
    for _ = 1, PER_ITERATION do
        seed = (seed * 75 + 74) % 65537
        population[seed % POPULATION + 1] = Creature.new()
        births = births + 1
    end
    if births >= BIRTHS then break end
    for i = 1, POPULATION do population[i]:iterate() end
end
local total = 0
for i = 1, POPULATION do total = total + population[i].age end
print(births)
print(total)
