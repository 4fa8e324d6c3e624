# The warning list the project keeps; warnings are errors so style and
# correctness are kept by the build.
function(orvex_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra
    -Wnon-virtual-dtor -Wcast-qual -Wformat=2 -Wformat-security
    -Wnull-dereference -Wimplicit-fallthrough -Wmissing-declarations
    -Wno-unused-parameter)
  # The fuzzing build uses clang, whose warnings differ; it keeps them visible
  # without stopping the build.
  if(NOT ORVEX_FUZZ)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local -Wduplicated-cond -Wlogical-op)
    # GCC 12 at -O3 reports std::string concatenations as overlapping copies
    # (a known false positive of its -Wrestrict), which would stop optimised builds.
    if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
  endif()
endfunction()
