// The classes the archive fuzz targets read into: every variable type,
// arrays of each kind, a class chain of three levels, and archive and
// dearchive methods that answer 1.
#pragma once

namespace fuzzarchive {

constexpr char kClasses[] =
    "@define UNUSED 0.\n"
    "Controller Main.\n"
    "NULL : Root {\n"
    "+ variables:\n"
    "  tag (string).\n"
    "+ to archive: return 1.\n"
    "+ to dearchive: return 1.\n"
    "+ to destroy:\n"
    "}\n"
    "Root : Main {\n"
    "+ variables:\n"
    "  i (int). x (double). s (string). v (vector). m (matrix). l (list). h (hash).\n"
    "  d (data). p (pointer). o (object).\n"
    "  ai (3 ints). ad (2 doubles). as (2 strings). ao (2 objects). av (2 vectors).\n"
    "}\n"
    "Main : Leaf {\n"
    "+ variables:\n"
    "  extra (list).\n"
    "}\n";

}  // namespace fuzzarchive
