# Installs the build tree into a scratch prefix, checks the installed file
# set, then configures, builds and runs the consumer project against it.
#   -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=...
#   -DC_COMPILER=... -DCXX_COMPILER=... -DBUILD_TYPE=... -DLINK_FLAGS=...
cmake_minimum_required(VERSION 3.25)
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
set(libdir_files "")
foreach(f IN LISTS installed)
  if(f MATCHES "^(.*)/pkgconfig/talvex\\.pc$")
    set(libdir ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT libdir)
  message(FATAL_ERROR "talvex.pc not installed: ${installed}")
endif()
foreach(f include/talvex.h ${libdir}/libtalvex.a ${libdir}/libtalvex.so
          ${libdir}/libtalvex.so.${VERSION}
          ${libdir}/cmake/Talvex/TalvexConfig.cmake
          ${libdir}/cmake/Talvex/TalvexConfigVersion.cmake
          ${libdir}/cmake/Talvex/TalvexTargets.cmake)
  if(NOT f IN_LIST installed)
    message(FATAL_ERROR "${f} not installed; installed: ${installed}")
  endif()
endforeach()
# Only the public header is installed.
foreach(f IN LISTS installed)
  if(f MATCHES "\\.h$" AND NOT f STREQUAL "include/talvex.h")
    message(FATAL_ERROR "internal header installed: ${f}")
  endif()
endforeach()

set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer
    -B ${WORK_DIR}/consumer -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DEXPECTED_VERSION=${VERSION}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
# A project that enables C alone links the static library.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer_c
    -B ${WORK_DIR}/consumer_c -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DDEMO_SOURCE=${SOURCE_DIR}/examples/demo.c
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer_c)
foreach(host consumer/host_c consumer/host_cxx consumer/host_pc
             consumer_c/host_c_static)
  run(${WORK_DIR}/${host})
  string(STRIP "${run_output}" printed)
  if(NOT printed STREQUAL VERSION)
    message(FATAL_ERROR "${host} printed '${printed}', expected ${VERSION}")
  endif()
endforeach()
# The demo host checks the answer its solve delivered.
run(${WORK_DIR}/consumer_c/demo_static)
