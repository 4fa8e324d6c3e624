def main():
    x = 0
    for i in range(20000000):
        x = (x + i * 3 - 1) % 1000003
    print(x)


main()
