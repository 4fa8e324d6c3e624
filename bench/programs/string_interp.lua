-- String interpolation: 500,000 texts built from an int, a double and a
-- string, each compared with a probe text.
-- Prints the last text and the number of texts equal to the probe.
local n = 500000
local tag = "zamo"
local probe = "item 250000 of 500000 (weight 125000.000000, tag zamo)"
local text = ""
local matches = 0
for i = 0, n - 1 do
  local weight = i * 0.5
  text = string.format("item %d of %d (weight %f, tag %s)", i, n, weight, tag)
  if text == probe then
    matches = matches + 1
  end
end
print(text)
print(matches)
