# `cmake --install` gives host authors the loadable module, the reference host
# library, the headers of both, vandrel-run, and two ways to find them: a CMake
# package (find_package(vandrel) -> vandrel::module, vandrel::host,
# vandrel::contract) and pkg-config files (vandrel, vandrel-host).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VANDREL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)

set_target_properties(vandrel_contract PROPERTIES EXPORT_NAME contract)
set_target_properties(vandrel PROPERTIES EXPORT_NAME module)
install(TARGETS vandrel_contract vandrel EXPORT vandrel-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vandrel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")

set(VANDREL_HOST_NEEDS_CURL OFF)
if(TARGET vandrel_host)
  set_target_properties(vandrel_host PROPERTIES EXPORT_NAME host)
  install(TARGETS vandrel_host EXPORT vandrel-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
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

# The pkg-config files find the prefix from their own place, so they stay right
# under whatever prefix `cmake --install --prefix` chooses.
set(VANDREL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH VANDREL_PC_TO_PREFIX /prefix/${VANDREL_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" VANDREL_PC_TO_PREFIX "${VANDREL_PC_TO_PREFIX}")
set(VANDREL_MODULE_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}vandrel${CMAKE_SHARED_LIBRARY_SUFFIX})
# The host library is static, so whoever links it links libcurl too.
set(VANDREL_PC_HOST_REQUIRES "")
if(VANDREL_HOST_NEEDS_CURL)
  set(VANDREL_PC_HOST_REQUIRES "Requires: libcurl")
endif()
set(VANDREL_PC_HOST_LIBS "-lvandrel_host")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND VANDREL_PC_HOST_LIBS " -l${lib}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vandrel.pc.in ${PROJECT_BINARY_DIR}/cmake/vandrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/vandrel.pc DESTINATION ${VANDREL_PC_DIR})
if(TARGET vandrel_host)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vandrel-host.pc.in ${PROJECT_BINARY_DIR}/cmake/vandrel-host.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/cmake/vandrel-host.pc DESTINATION ${VANDREL_PC_DIR})
endif()
