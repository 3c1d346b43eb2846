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
foreach(file ${LIBDIR}/${MODULE_FILE} include/vandrel/vandrel.h share/doc/vandrel/NEWS
             ${LIBDIR}/cmake/vandrel/vandrel-config.cmake ${LIBDIR}/pkgconfig/vandrel.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "install left out ${file}")
  endif()
endforeach()

# One version everywhere: the installed version.h, the CMake package, the
# library's file name and SONAME, and vandrel-run --version.
file(READ ${prefix}/include/vandrel/version.h version_header)
if(NOT version_header MATCHES "#define VANDREL_VERSION_TEXT \"([0-9.]+)\"")
  message(FATAL_ERROR "the installed version.h has no VANDREL_VERSION_TEXT")
endif()
set(version ${CMAKE_MATCH_1})
string(REGEX MATCH "^[0-9]+" major ${version})
include(${prefix}/${LIBDIR}/cmake/vandrel/vandrel-config-version.cmake)
if(NOT PACKAGE_VERSION STREQUAL version)
  message(FATAL_ERROR "the CMake package is version ${PACKAGE_VERSION}, version.h ${version}")
endif()
if(MODULE_FILE MATCHES "\\.so" AND NOT EXISTS ${prefix}/${LIBDIR}/libvandrel.so.${version})
  message(FATAL_ERROR "the module is not installed as libvandrel.so.${version}")
endif()
if(MODULE_FILE MATCHES "\\.so")
  run("reading the module's SONAME" objdump -p ${prefix}/${LIBDIR}/libvandrel.so.${version})
  if(NOT output MATCHES "SONAME +libvandrel\\.so\\.${major}\n")
    message(FATAL_ERROR "the module's SONAME is not libvandrel.so.${major}:\n${output}")
  endif()
endif()
if(TOOL)
  run("vandrel-run --version" ${prefix}/bin/vandrel-run --version)
  if(NOT output STREQUAL "vandrel-run ${version}\n")
    message(FATAL_ERROR "vandrel-run --version says \"${output}\", version.h ${version}")
  endif()
endif()
message(STATUS "version ${version} in version.h, the package, the SONAME and vandrel-run --version")

# vandrel-run's man page and bash completion: installed, and the completion
# completing options and, in a -e line, the module's function names.
if(TOOL)
  set(completion ${prefix}/share/bash-completion/completions/vandrel-run)
  if(NOT EXISTS ${completion})
    message(FATAL_ERROR "install left out vandrel-run's bash completion")
  endif()
  # Completes the words after "vandrel-run" as bash would, the last one being typed.
  set(complete ${WORK_DIR}/complete.sh)
  file(WRITE ${complete} "source \"$1\"; shift; COMP_WORDS=(vandrel-run \"$@\"); "
       "COMP_CWORD=$((\${#COMP_WORDS[@]} - 1)); _vandrel_run; echo \"\${COMPREPLY[*]}\"\n")
  foreach(case "--ca|--cache --cacert --capath" "-e|print getNet|print getNetText"
               "-e|x = urlEncode(netPr|x = urlEncode(netPresent")
    string(REPLACE "|" ";" words "${case}")
    list(POP_BACK words expected)
    run("completing ${words}" bash ${complete} ${completion} ${words})
    if(NOT output STREQUAL "${expected}\n")
      message(FATAL_ERROR "the completion of ${words} gave \"${output}\", not \"${expected}\"")
    endif()
  endforeach()
  if(MAN_PAGE)
    file(READ ${prefix}/share/man/man1/vandrel-run.1 manual)
    if(NOT manual MATCHES "\\.TH VANDREL-RUN \"1\"" OR NOT manual MATCHES "cacert")
      message(FATAL_ERROR "install left out the man page vandrel-run(1), or it lacks the options")
    endif()
  endif()
  message(STATUS "vandrel-run's man page and bash completion are installed and complete")
endif()

run("configuring tiny_host" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/tiny_host
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("building tiny_host" ${CMAKE_COMMAND} --build ${WORK_DIR}/tiny_host)
run("running tiny_host" ${WORK_DIR}/tiny_host/tiny_host)
message(STATUS "${output}")

# The example hosts, built as a host author would build them: from the copies
# installed with the documents, against the installed package only.
set(examples ${prefix}/share/doc/vandrel/examples/hosts)
if(NOT EXISTS ${examples}/cpp/CMakeLists.txt)
  message(FATAL_ERROR "install left out the example hosts (${examples})")
endif()
set(fetched ${WORK_DIR}/fetched.txt)
file(WRITE ${fetched} "a line the example hosts fetch\n")

# Checks what an example host printed: the text of the file, an exported
# stream check where it links the reference host, a clean unload.
function(expect_fetched host_name stream_check)
  if(NOT output MATCHES "text: a line the example hosts fetch")
    message(FATAL_ERROR "${host_name} did not print the fetched text:\n${output}")
  endif()
  if(NOT output MATCHES "netError: \"OK\"" OR NOT output MATCHES "DllCanUnloadNow: yes")
    message(FATAL_ERROR "${host_name} did not end cleanly:\n${output}")
  endif()
  if(stream_check AND NOT output MATCHES "hostStreamCheck exported")
    message(FATAL_ERROR "${host_name} does not export hostStreamCheck:\n${output}")
  endif()
  message(STATUS "${host_name}: fetched the file and unloaded the module")
endfunction()

# The C host needs nothing but the contract: find_package in a C project, on
# a machine where libcurl cannot be found.
run("configuring the C example host" ${CMAKE_COMMAND} -S ${examples}/c -B ${WORK_DIR}/c-host
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON
    -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${C_FLAGS} -std=c99 -Wall -Wextra -pedantic -Werror"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("building the C example host" ${CMAKE_COMMAND} --build ${WORK_DIR}/c-host)
run("running the C example host" ${WORK_DIR}/c-host/c-host ${prefix}/${LIBDIR}/${MODULE_FILE} ${fetched})
expect_fetched("the C example host (find_package)" OFF)

if(HOST_LIBRARY)
  # Asked for, the host library needs libcurl: without it the package is not found.
  file(WRITE ${WORK_DIR}/needs-host/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.25)\nproject(needs_host LANGUAGES CXX)\n"
       "find_package(vandrel REQUIRED CONFIG COMPONENTS host)\n")
  # With the package's own compiler and flags, or a 32-bit package is refused
  # as "not compatible" before libcurl is ever looked for.
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/needs-host -B ${WORK_DIR}/needs-host/build
                  -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON
                  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
                  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "CURL")
    message(FATAL_ERROR "COMPONENTS host was found without libcurl:\n${out}")
  endif()
  run("configuring the C++ example host" ${CMAKE_COMMAND} -S ${examples}/cpp -B ${WORK_DIR}/cpp-host
      -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
  run("building the C++ example host" ${CMAKE_COMMAND} --build ${WORK_DIR}/cpp-host)
  set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)
  set(ENV{XDG_CACHE_HOME} ${WORK_DIR}/cache)
  run("running the C++ example host" ${WORK_DIR}/cpp-host/cpp-host ${prefix}/${LIBDIR}/${MODULE_FILE} ${fetched})
  expect_fetched("the C++ example host (find_package)" ON)
endif()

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
  string(STRIP "${output}" cflags)
  if(NOT cflags STREQUAL "-I${prefix}/include")
    message(FATAL_ERROR "pkg-config --cflags vandrel gives '${cflags}', not the normalised -I${prefix}/include")
  endif()
  run("pkg-config" ${PKG_CONFIG} --libs vandrel)
  if(output MATCHES "-lvandrel")
    message(FATAL_ERROR "pkg-config --libs vandrel links the module, which a host loads: ${output}")
  endif()

  run("pkg-config" ${PKG_CONFIG} --cflags --libs vandrel)
  string(STRIP "${output}" contract_flags)
  separate_arguments(contract_flags UNIX_COMMAND "${contract_flags}")
  separate_arguments(extra_flags UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
  run("building the C example host with pkg-config" ${C_COMPILER} ${extra_flags} -std=c11 -Wall -Wextra -pedantic
      -Werror ${examples}/c/c_host.c -o ${WORK_DIR}/c-host-pkg-config ${contract_flags})
  run("running the C example host built with pkg-config" ${WORK_DIR}/c-host-pkg-config
      ${module} ${fetched})
  expect_fetched("the C example host (pkg-config)" OFF)

  if(HOST_LIBRARY)
    # The same host through pkg-config alone, with the compiler's own default
    # language standard.
    run("pkg-config" ${PKG_CONFIG} --cflags --libs vandrel-host)
    string(STRIP "${output}" host_flags)
    separate_arguments(host_flags UNIX_COMMAND "${host_flags}")
    separate_arguments(extra_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
    run("building the C++ example host with pkg-config" ${CXX_COMPILER} ${extra_flags}
        ${examples}/cpp/main.cpp -o ${WORK_DIR}/cpp-host-pkg-config ${host_flags})
    run("running the C++ example host built with pkg-config" ${WORK_DIR}/cpp-host-pkg-config
        ${prefix}/${LIBDIR}/${MODULE_FILE} ${fetched})
    expect_fetched("the C++ example host (pkg-config)" ON)
  endif()
endif()
