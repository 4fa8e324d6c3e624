local table_ = {}
for _ = 1, 2 do
    for i = 0, 99999 do
        table_[i] = (table_[i] or 0) + 1
        local k = "k" .. i
        table_[k] = (table_[k] or 0) + 1
    end
end
local total = 0
for i = 0, 99999 do total = total + table_[i] + table_["k" .. i] end
print(total)
