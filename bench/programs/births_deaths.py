# Births and deaths in a steady population that iterates: 1,000 creatures
# with an iterate method, called every iteration; every iteration 500 of
# them are replaced by new ones at places drawn by a small linear
# congruential generator, until 1,000,000 have been born. Prints the births
# and the sum of the living creatures' ages.
POPULATION = 1000
PER_ITERATION = 500
BIRTHS = 1000000


class Creature:
    def __init__(self):
        self.age = 0

    def iterate(self):
        self.age += 1


population = [Creature() for _ in range(POPULATION)]
births = 0
seed = 1
while True:
    for _ in range(PER_ITERATION):
        seed = (seed * 75 + 74) % 65537
        population[seed % POPULATION] = Creature()
        births += 1
    if births >= BIRTHS:
        break
    for creature in population:
        creature.iterate()
print(births)
print(sum(creature.age for creature in population))
