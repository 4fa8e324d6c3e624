// A fixture tree of the layer check (tests/tools/check_layers_test.cmake).
#include "../util/tool.h"
