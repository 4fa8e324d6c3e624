# Checks the includes of every layer's files against the layer table of
# cmake/LayerTable.cmake; run in script mode by the build (target
# orvex_layer_check) with -DSOURCE_DIR=<tree> -DSTAMP=<file>. Every finding is
# printed as "file: message" and fails the build.
#
# Rules: a layer includes only headers of its own folders and of the layers
# before it, always written from the top of the tree ("lang/object.h"); the
# driver (cli) includes only engine/ and util/; ODE's headers are included
# only by sim's .cpp files and sim/ode.h, and sim/ode.h only by sim's .cpp
# files.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/LayerTable.cmake)

# The layer of a file or header path relative to the tree, or "" for none.
function(layer_of path out)
  get_filename_component(dir ${path} DIRECTORY)
  set(found "")
  foreach(layer IN LISTS ORVEX_LAYERS)
    if(dir IN_LIST ORVEX_LAYER_DIRS_${layer})
      set(found ${layer})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(problems "")
foreach(layer IN LISTS ORVEX_LAYERS)
  list(FIND ORVEX_LAYERS ${layer} position)
  foreach(dir IN LISTS ORVEX_LAYER_DIRS_${layer})
    file(GLOB files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.y)
    foreach(file IN LISTS files)
      file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
      get_filename_component(extension ${file} EXT)
      foreach(line IN LISTS lines)
        if(line MATCHES "<(ode/[^>]*)>")
          if(NOT layer STREQUAL "sim" OR NOT (extension STREQUAL ".cpp" OR file STREQUAL "sim/ode.h"))
            list(APPEND problems "${file}: includes ODE's <${CMAKE_MATCH_1}>, which only sim's .cpp files and sim/ode.h may include")
          endif()
          continue()
        endif()
        if(NOT line MATCHES "\"([^\"]*)\"")
          continue()
        endif()
        set(header ${CMAKE_MATCH_1})
        if(header IN_LIST ORVEX_LAYER_GENERATED_${layer})
          continue()
        endif()
        layer_of(${header} target)
        if(target STREQUAL "" OR NOT EXISTS ${SOURCE_DIR}/${header})
          list(APPEND problems "${file}: include \"${header}\" is not a header of a layer written from the top of the tree")
          continue()
        endif()
        list(FIND ORVEX_LAYERS ${target} target_position)
        if(target_position GREATER position)
          list(APPEND problems "${file}: the ${layer} layer may not include \"${header}\" of the ${target} layer above it")
        elseif(layer STREQUAL "cli" AND NOT target MATCHES "^(engine|util|cli)$")
          list(APPEND problems "${file}: the driver reaches the ${target} layer only through the engine (\"${header}\")")
        elseif(header STREQUAL "sim/ode.h" AND NOT (layer STREQUAL "sim" AND extension STREQUAL ".cpp"))
          list(APPEND problems "${file}: sim/ode.h is private to sim's .cpp files")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "Includes against the layers:\n${text}")
endif()
file(TOUCH ${STAMP})
