# String interpolation: 500,000 texts built from an int, a double and a
# string, each compared with a probe text.
# Prints the last text and the number of texts equal to the probe.
n = 500000
tag = "zamo"
probe = "item 250000 of 500000 (weight 125000.000000, tag zamo)"
text = ""
matches = 0
for i in range(n):
    weight = i * 0.5
    text = f"item {i} of {n} (weight {weight:f}, tag {tag})"
    if text == probe:
        matches += 1
print(text)
print(matches)
