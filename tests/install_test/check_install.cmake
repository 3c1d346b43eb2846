# Installs the build into a fresh prefix, then builds and runs tiny_host
# against it with find_package, and asks pkg-config where the module lives.
# Run by CTest with -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DLIBDIR= and the
# compiler settings of the build under test.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file ${LIBDIR}/${MODULE_FILE} include/vandrel/vandrel.h
             ${LIBDIR}/cmake/vandrel/vandrel-config.cmake ${LIBDIR}/pkgconfig/vandrel.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "install left out ${file}")
  endif()
endforeach()

run("configuring tiny_host" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/tiny_host
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("building tiny_host" ${CMAKE_COMMAND} --build ${WORK_DIR}/tiny_host)
run("running tiny_host" ${WORK_DIR}/tiny_host/tiny_host)
message(STATUS "${output}")

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
  run("pkg-config" ${PKG_CONFIG} --variable=module vandrel)
  string(STRIP "${output}" module)
  file(REAL_PATH ${module} module)
  file(REAL_PATH ${prefix}/${LIBDIR}/${MODULE_FILE} expected)
  if(NOT module STREQUAL expected)
    message(FATAL_ERROR "pkg-config names the module ${module}, installed at ${expected}")
  endif()
  run("pkg-config" ${PKG_CONFIG} --cflags vandrel)
  if(NOT output MATCHES "-I")
    message(FATAL_ERROR "pkg-config gives no include path: ${output}")
  endif()
endif()
