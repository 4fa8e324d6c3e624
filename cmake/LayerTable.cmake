# The layers of the system from the bottom up, and the source folders of
# each. A layer may include and call only itself and the layers before it:
#
#   util <- sim <- render <- lang <- functions <- engine <- cli <- view
#
# cli (the runner) and view (the windowed viewer) are the two programs on
# top; the viewer reaches below the engine for the renderer, the camera and
# the world's objects, the runner only through the engine.
#
# Read by the build (cmake/Layers.cmake) and by the include check
# (cmake/CheckLayers.cmake).
set(ORVEX_LAYERS util sim render lang functions engine cli view)
set(ORVEX_LAYER_DIRS_util util)
set(ORVEX_LAYER_DIRS_sim sim)
set(ORVEX_LAYER_DIRS_render render)
set(ORVEX_LAYER_DIRS_lang lang lang/archive)
set(ORVEX_LAYER_DIRS_functions lang/functions)
set(ORVEX_LAYER_DIRS_engine engine)
set(ORVEX_LAYER_DIRS_cli cli)
set(ORVEX_LAYER_DIRS_view view)
# Headers generated into the build tree, by the layer that makes them.
set(ORVEX_LAYER_GENERATED_lang lang/zamoparse.tab.h)
