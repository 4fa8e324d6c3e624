# Each layer of cmake/LayerTable.cmake is its own library, linked to the layer
# before it only. Three mechanisms keep it so, and each stops the build:
#  - Each layer compiles against a staged include root of its own,
#    <build>/layers/<layer>/, holding links to the headers of that layer and
#    of the layers before it only. An include of a header further up is not
#    found ("No such file or directory"). The source tree itself is not on a
#    layer's include path.
#  - Each layer's link check, orvex_link_check_<layer>, links every object of
#    the layer with the layers to its left only: a call into a layer further
#    right, even through a prototype written by hand, is an undefined
#    reference.
#  - cmake/CheckLayers.cmake checks every include of every layer's files
#    against the same table before anything is compiled: includes not written
#    from the top of the tree ("../x.h", "functions/x.h"), ODE's headers
#    outside sim's own .cpp files and sim/ode.h, and the driver reaching past
#    the engine (cli may include only engine/ and util/).
#
# Tests, benchmarks and fuzz targets see the whole tree (target orvex_core).
include(${CMAKE_CURRENT_LIST_DIR}/LayerTable.cmake)

# Generated sources (the grammar) live here, below the folder of their layer.
set(ORVEX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# Creates the library orvex_<layer> from the .cpp files of the layer's folders
# (the program layers cli and view only get their include roots), linked to
# the layer before it, and stages the layer's include root.
function(orvex_add_layer layer)
  list(FIND ORVEX_LAYERS ${layer} position)
  if(position LESS 0)
    message(FATAL_ERROR "unknown layer ${layer}")
  endif()
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(REMOVE_RECURSE ${root})
  set(sources "")
  foreach(index RANGE ${position})
    list(GET ORVEX_LAYERS ${index} visible)
    foreach(dir IN LISTS ORVEX_LAYER_DIRS_${visible})
      file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
      file(MAKE_DIRECTORY ${root}/${dir})
      foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${root}/${dir}/${name} SYMBOLIC)
      endforeach()
    endforeach()
  endforeach()
  foreach(dir IN LISTS ORVEX_LAYER_DIRS_${layer})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(layer STREQUAL "cli" OR layer STREQUAL "view")
    return()
  endif()
  add_library(orvex_${layer} STATIC ${sources})
  target_include_directories(orvex_${layer} PRIVATE ${root} ${ORVEX_GENERATED_DIR})
  orvex_warnings(orvex_${layer})
  if(position GREATER 0)
    math(EXPR below "${position} - 1")
    list(GET ORVEX_LAYERS ${below} previous)
    target_link_libraries(orvex_${layer} PUBLIC orvex_${previous})
  else()
    target_link_libraries(orvex_${layer} PUBLIC orvex_deps)
  endif()
  add_dependencies(orvex_${layer} orvex_layer_check)

  add_executable(orvex_link_check_${layer} ${CMAKE_SOURCE_DIR}/cmake/layerLinkCheck.cpp)
  target_link_libraries(orvex_link_check_${layer} PRIVATE orvex_${layer})
  target_link_options(orvex_link_check_${layer} PRIVATE LINKER:--whole-archive $<TARGET_FILE:orvex_${layer}>
                      LINKER:--no-whole-archive)
endfunction()

# The include root a target of the given layer compiles against.
function(orvex_layer_includes target layer)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/layers/${layer} ${ORVEX_GENERATED_DIR})
endfunction()

# Links every layer whole into the program and exports its symbols, so that
# plugins opened at run time find every function of the system.
function(orvex_link_all_layers_exported target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE orvex_engine)
  set(whole "")
  foreach(layer engine functions lang render sim util)
    list(APPEND whole $<TARGET_FILE:orvex_${layer}>)
  endforeach()
  target_link_options(${target} PRIVATE LINKER:--whole-archive ${whole} LINKER:--no-whole-archive)
endfunction()

# A part of the system loaded on first use (the drawing library, the movie
# encoder): the .cpp files of `dir`, compiled once against the render layer,
# built two ways:
#  - the module lib<output>.so (target <target>_module), linked with the
#    `dependencies` alone: the functions of the system it calls are those the
#    runner exports. The runner loads it the first time it is needed, from
#    next to itself (it is built there) or from <libdir>/orvex (installed);
#  - the static library <target>, with dir/linked/install.cpp, which calls the
#    module's entry function before main runs in a program linking it whole
#    (orvex_link_whole).
function(orvex_add_loadable target output dir)
  set(dependencies ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${target}_objects OBJECT ${sources})
  set_target_properties(${target}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON)
  orvex_warnings(${target}_objects)
  orvex_layer_includes(${target}_objects render)
  # Compile requirements only: an object library links nothing.
  target_link_libraries(${target}_objects PRIVATE orvex_render ${dependencies})
  add_dependencies(${target}_objects orvex_layer_check)

  add_library(${target}_module MODULE $<TARGET_OBJECTS:${target}_objects>)
  target_link_libraries(${target}_module PRIVATE ${dependencies})
  set_target_properties(${target}_module PROPERTIES OUTPUT_NAME ${output} LIBRARY_OUTPUT_DIRECTORY
                                                                       ${CMAKE_BINARY_DIR}/cli)
  install(TARGETS ${target}_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/orvex)

  add_library(${target} STATIC ${dir}/linked/install.cpp $<TARGET_OBJECTS:${target}_objects>)
  orvex_warnings(${target})
  orvex_layer_includes(${target} render)
  target_link_libraries(${target} PUBLIC orvex_render PRIVATE ${dependencies})
endfunction()

# Links a static library whole into a program, so that what it installs
# before main runs is in the program.
function(orvex_link_whole target library)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
endfunction()
