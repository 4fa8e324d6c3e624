// Linked into a program whole (the static library orvex_gl), the drawing
// library installs its renderer before main runs, as the runner does after
// loading it as a module.
#include "render/drawing.h"

namespace {

[[maybe_unused]] const bool gInstalled = [] {
    slInstallDrawingModule();
    return true;
}();

}  // namespace
