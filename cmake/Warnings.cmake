# The warning list the project keeps; warnings are errors so style and
# correctness are kept by the build.
function(orvex_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Werror
    -Wshadow=local -Wnon-virtual-dtor -Wcast-qual -Wformat=2 -Wformat-security
    -Wnull-dereference -Wimplicit-fallthrough -Wmissing-declarations
    -Wno-unused-parameter)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wduplicated-cond -Wlogical-op)
  endif()
endfunction()
