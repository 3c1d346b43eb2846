# `cmake --install` gives host authors the loadable module, the reference host
# library, the headers of both, vandrel-run, and two ways to find them: a CMake
# package (find_package(vandrel) -> vandrel::module, vandrel::host,
# vandrel::contract, also as components) and pkg-config files (vandrel,
# vandrel-host). The host library has an export set of its own, so that only
# a host that asks for it needs libcurl.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VANDREL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)

set_target_properties(vandrel_contract PROPERTIES EXPORT_NAME contract)
set_target_properties(vandrel PROPERTIES EXPORT_NAME module)
# The library carries its version in its file name and SONAME
# (libvandrel.so.10 -> libvandrel.so.10.1.1); libvandrel.so stays the name a
# person types.
# The web host's side module keeps its own name (cmake/web.cmake).
if(NOT WIN32 AND NOT EMSCRIPTEN)
  set_target_properties(vandrel PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
install(TARGETS vandrel_contract vandrel EXPORT vandrel-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Windows: the installed DLL is stripped; its debug information goes beside it
# in vandrel.dll.debug, which the DLL names in its .gnu_debuglink section (gdb
# finds it there).
if(WIN32)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "installing the Windows DLL needs objcopy and strip (CMAKE_OBJCOPY, CMAKE_STRIP)")
  endif()
  install(CODE "
    set(dll \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vandrel.dll\")
    message(STATUS \"Stripping: \${dll}, debug information in \${dll}.debug\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \${dll} \${dll}.debug COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \${dll} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --add-gnu-debuglink=\${dll}.debug \${dll}
                    COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vandrel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

set(VANDREL_HOST_NEEDS_CURL OFF)
if(TARGET vandrel_host)
  set_target_properties(vandrel_host PROPERTIES EXPORT_NAME host)
  install(TARGETS vandrel_host EXPORT vandrel-host-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT vandrel-host-targets NAMESPACE vandrel:: DESTINATION ${VANDREL_PACKAGE_DIR})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/host/include)
    set(VANDREL_HOST_HEADER_FILTER)
    if(NOT VANDREL_WITH_CURL)
      set(VANDREL_HOST_HEADER_FILTER PATTERN curl EXCLUDE)
    endif()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
            ${VANDREL_HOST_HEADER_FILTER})
  endif()
  set(VANDREL_HOST_NEEDS_CURL ${VANDREL_WITH_CURL})
endif()

if(TARGET vandrel-run)
  install(TARGETS vandrel-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT vandrel-targets NAMESPACE vandrel:: DESTINATION ${VANDREL_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vandrel-config.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/vandrel-config.cmake INSTALL_DESTINATION ${VANDREL_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/vandrel-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/vandrel-config.cmake
              ${PROJECT_BINARY_DIR}/cmake/vandrel-config-version.cmake
        DESTINATION ${VANDREL_PACKAGE_DIR})

# The pkg-config files name the prefix the package is installed under, as
# `cmake --install --prefix` chose it: they are written at install time, with
# normalised paths.
set(VANDREL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The file a host loads: the library under its SONAME, so a host stays with the
# major version it was built for.
if(WIN32)
  set(VANDREL_MODULE_FILE vandrel.dll)
  set(VANDREL_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(VANDREL_MODULE_FILE
    ${CMAKE_SHARED_LIBRARY_PREFIX}vandrel${CMAKE_SHARED_LIBRARY_SUFFIX}.${PROJECT_VERSION_MAJOR})
  set(VANDREL_MODULE_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
# A host loads the module and links nothing of it; it needs the loader only.
set(VANDREL_PC_LIBS "")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND VANDREL_PC_LIBS " -l${lib}")
endforeach()
# The host library is static, so whoever links it links libcurl too.
set(VANDREL_PC_HOST_REQUIRES "")
if(VANDREL_HOST_NEEDS_CURL)
  set(VANDREL_PC_HOST_REQUIRES "Requires: libcurl")
endif()
# The same two linker options as the target's: the host's hostStreamCheck
# taken from the archive and put among the program's dynamic symbols.
set(VANDREL_PC_HOST_LIBS "-lvandrel_host")
if(NOT WIN32 AND NOT EMSCRIPTEN)
  set(VANDREL_PC_HOST_LIBS
    "-Wl,--undefined=hostStreamCheck -Wl,--export-dynamic-symbol=hostStreamCheck -lvandrel_host")
endif()
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND VANDREL_PC_HOST_LIBS " -l${lib}")
endforeach()
set(VANDREL_PC_FILES vandrel)
if(TARGET vandrel_host)
  list(APPEND VANDREL_PC_FILES vandrel-host)
endif()
foreach(name ${VANDREL_PC_FILES})
  install(CODE "
    cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE VANDREL_PC_PREFIX)
    string(REGEX REPLACE \"(.)/$\" \"\\\\1\" VANDREL_PC_PREFIX \"\${VANDREL_PC_PREFIX}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(VANDREL_MODULE_DIR \"${VANDREL_MODULE_DIR}\")
    set(VANDREL_MODULE_FILE \"${VANDREL_MODULE_FILE}\")
    set(VANDREL_PC_LIBS \"${VANDREL_PC_LIBS}\")
    set(VANDREL_PC_HOST_REQUIRES \"${VANDREL_PC_HOST_REQUIRES}\")
    set(VANDREL_PC_HOST_LIBS \"${VANDREL_PC_HOST_LIBS}\")
    set(pc \"\$ENV{DESTDIR}\${VANDREL_PC_PREFIX}/${VANDREL_PC_DIR}/${name}.pc\")
    message(STATUS \"Installing: \${pc}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/${name}.pc.in\" \"\${pc}\" @ONLY)")
endforeach()

# The guide and the examples, where a packaged library keeps its documents.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})
