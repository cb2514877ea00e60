# Install rules: the shared and the static library, the public header, a
# CMake package (find_package(Talvex) gives Talvex::talvex and
# Talvex::talvex_static) and the pkg-config file talvex.pc.
include(CMakePackageConfigHelpers)

set(TALVEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Talvex)
set(TALVEX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS talvex talvex_static EXPORT TalvexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/talvex.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT TalvexTargets NAMESPACE Talvex::
  FILE TalvexTargets.cmake DESTINATION ${TALVEX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TalvexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/TalvexConfig.cmake
  INSTALL_DESTINATION ${TALVEX_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/cmake/TalvexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/TalvexConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/TalvexConfigVersion.cmake
  DESTINATION ${TALVEX_CMAKE_DIR})

# talvex.pc finds its prefix from its own place, so an install moved with
# --prefix or DESTDIR stays usable.
# Absolute install directories are written as they stand.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TALVEX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TALVEX_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH _to_prefix
    ${CMAKE_INSTALL_PREFIX}/${TALVEX_PKGCONFIG_DIR} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" _to_prefix "${_to_prefix}")
  set(TALVEX_PC_PREFIX "\${pcfiledir}/${_to_prefix}")
  set(TALVEX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TALVEX_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(TALVEX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
set(TALVEX_PC_LIBS_PRIVATE "-lstdc++ -lm")
foreach(lib IN LISTS OpenMP_CXX_LIB_NAMES)
  string(APPEND TALVEX_PC_LIBS_PRIVATE " -l${lib}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/talvex.pc.in
  ${PROJECT_BINARY_DIR}/cmake/talvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/talvex.pc
  DESTINATION ${TALVEX_PKGCONFIG_DIR})
