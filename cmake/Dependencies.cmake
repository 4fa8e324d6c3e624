# Libraries come from Debian packages (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
# ODE for the programs that link it: the shared library, or, for a program
# whose ORVEX_STATIC_ODE property is on (the runner), the package's static
# archive with the libccd it calls, which spares every start of the program
# the loading and symbol binding of libode.
find_library(ODE_ARCHIVE NAMES libode.a REQUIRED)
pkg_check_modules(CCD REQUIRED IMPORTED_TARGET ccd)
set(_static_ode "$<BOOL:$<TARGET_PROPERTY:ORVEX_STATIC_ODE>>")
add_library(orvex_ode INTERFACE)
target_link_libraries(orvex_ode INTERFACE "$<$<NOT:${_static_ode}>:PkgConfig::ODE>"
                                          "$<${_static_ode}:${ODE_ARCHIVE}>" "$<${_static_ode}:PkgConfig::CCD>")
# The movie encoder only (render/encoder).
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
# The drawing library only (render/gl): an offscreen OpenGL context.
pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)
# Sound: files through libsndfile, output through PortAudio; alsa-lib and
# libjack only to quiet their start-up messages (render/sound.cpp).
pkg_check_modules(SOUND REQUIRED IMPORTED_TARGET sndfile portaudio-2.0 alsa jack)

add_library(orvex_deps INTERFACE)
target_link_libraries(orvex_deps INTERFACE
  ZLIB::ZLIB EXPAT::EXPAT Threads::Threads ${CMAKE_DL_LIBS} m)
