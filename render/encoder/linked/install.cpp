// Linked into a program whole (the static library orvex_movie_encoder), the
// movie encoder installs itself before main runs, as the runner does after
// loading it as a module.
#include "render/movie.h"

namespace {

[[maybe_unused]] const bool gInstalled = [] {
    slInstallMovieModule();
    return true;
}();

}  // namespace
