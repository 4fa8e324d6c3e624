# Runs the layer check (cmake/CheckLayers.cmake) on the fixture tree
# tests/data/layers, which breaks each rule once and keeps to them in
# render/fine.cpp, and fails unless the check fails naming exactly those
# breaks. Arguments: -DCHECK=<script> -DFIXTURE=<tree> -DSTAMP=<file>.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -DSTAMP=${STAMP} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes against the layers")
endif()
# CMake wraps long messages; compare with the whitespace collapsed.
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
set(expected
    "lang/wrong_way.cpp: the lang layer may not include \"engine/engine_part.h\" of the engine layer above it"
    "lang/relative.cpp: include \"../util/tool.h\" is not a header of a layer written from the top of the tree"
    "sim/body.h: includes ODE's <ode/ode.h>, which only sim's .cpp files and sim/ode.h may include"
    "cli/driver.cpp: the driver reaches the sim layer only through the engine (\"sim/body.h\")")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing from the check's findings: ${line}\nfindings: ${output}")
  endif()
endforeach()
if(output MATCHES "render/fine.cpp")
  message(FATAL_ERROR "the check refused render/fine.cpp, which keeps to the layers: ${output}")
endif()
if(EXISTS ${STAMP})
  message(FATAL_ERROR "the check marked a failing tree as checked")
endif()
