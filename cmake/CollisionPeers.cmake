# Collision libraries that the tests and benchmarks check orvex against: FCL,
# libccd and Bullet (Debian packages installed by scripts/install-deps.sh;
# orvex itself does not use them). Only their folders and libraries are taken
# from pkg-config: FCL's flags would set an older language standard.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PEER_FCL REQUIRED fcl)
pkg_check_modules(PEER_CCD REQUIRED ccd)
pkg_check_modules(PEER_BULLET REQUIRED bullet)
if(NOT TARGET orvex_collision_peers)
  add_library(orvex_collision_peers INTERFACE)
  target_include_directories(orvex_collision_peers SYSTEM INTERFACE
    ${PEER_FCL_INCLUDE_DIRS} ${PEER_CCD_INCLUDE_DIRS} ${PEER_BULLET_INCLUDE_DIRS})
  target_link_libraries(orvex_collision_peers INTERFACE
    ${PEER_FCL_LINK_LIBRARIES} ${PEER_CCD_LINK_LIBRARIES} ${PEER_BULLET_LINK_LIBRARIES})
endif()
