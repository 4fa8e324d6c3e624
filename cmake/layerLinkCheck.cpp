// The program of a layer's link check (cmake/Layers.cmake): it links every
// object of one layer and only the layers to its left, so a call into a layer
// further right is an undefined reference.
int main() {
    return 0;
}
