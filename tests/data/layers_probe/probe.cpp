// Compiled against a layer's include folder by the layer tests.
#include "engine/engine.h"
