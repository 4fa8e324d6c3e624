local x = 0
for i = 0, 20000000 - 1 do x = (x + i * 3 - 1) % 1000003 end
print(x)
