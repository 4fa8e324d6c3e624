// A fixture tree of the layer check (tests/tools/check_layers_test.cmake).
#include "sim/body.h"
