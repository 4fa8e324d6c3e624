// Linked into a program whole (the static library orvex_image_codecs), the
// image codecs install themselves before main runs, as the runner does after
// loading them as a module.
#include "render/image.h"

namespace {

[[maybe_unused]] const bool gInstalled = [] {
    slInstallImageModule();
    return true;
}();

}  // namespace
