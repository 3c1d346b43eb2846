# What a Windows build adds to the module: the export names, the import of the
# host's Tamrel32.dll by ordinal, the system libraries of the platform calls,
# and the file name a Windows host loads (vandrel.dll, no "lib" prefix).
# Included by the top CMakeLists.txt when WIN32 is set.

# The import library of Tamrel32.dll is made from the ordinal alone: the host's
# real library is not needed to build the module.
find_program(VANDREL_DLLTOOL NAMES ${CMAKE_DLLTOOL} i686-w64-mingw32-dlltool dlltool REQUIRED)
set(VANDREL_TAMREL_DEF ${CMAKE_SOURCE_DIR}/src/platform/tamrel32.def)
set(VANDREL_TAMREL_IMPORT ${CMAKE_BINARY_DIR}/lib/libtamrel32.a)
add_custom_command(OUTPUT ${VANDREL_TAMREL_IMPORT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${VANDREL_DLLTOOL} -k -d ${VANDREL_TAMREL_DEF} -D Tamrel32.dll -l ${VANDREL_TAMREL_IMPORT}
  DEPENDS ${VANDREL_TAMREL_DEF}
  COMMENT "Import library for Tamrel32.dll (ordinal 1333)")
add_custom_target(vandrel_tamrel_import DEPENDS ${VANDREL_TAMREL_IMPORT})

add_library(vandrel_platform_libs INTERFACE)
add_dependencies(vandrel_platform_libs vandrel_tamrel_import)
target_link_libraries(vandrel_platform_libs INTERFACE ${VANDREL_TAMREL_IMPORT} user32 gdi32)

foreach(target vandrel vandrel_module)
  add_dependencies(${target} vandrel_tamrel_import)
endforeach()
target_link_libraries(vandrel_module PUBLIC vandrel_platform_libs)
target_link_libraries(vandrel PRIVATE vandrel_platform_libs)

target_sources(vandrel PRIVATE ${CMAKE_SOURCE_DIR}/src/frame/vandrel.def)
set_target_properties(vandrel PROPERTIES PREFIX "" OUTPUT_NAME vandrel)
target_link_options(vandrel PRIVATE -Wl,--no-undefined)

# Test programs left out of the Windows build, and why. On Windows the DDE,
# launch and wait calls are the system's own, so the tests that play the
# browser through the POSIX stand-ins have no Windows form; tests/win32 drives
# the real calls instead.
set(VANDREL_POSIX_ONLY_TESTS
  japanese_oracle_test        # compares with glibc's iconv
  browser_page_test           # the DDE and launch stand-ins (platform/*_stand_in.h)
  browser_launch_test         # starts programs with posix_spawn, waits with waitpid
  vandrel_run_tool_test        # runs vandrel-run, which is not built for Windows
  loopback_kit_test           # forks the loopback kit's servers and kills their starter
)

# The stand-in Tamrel32.dll and the Windows test host are in tests/win32,
# added by tests/CMakeLists.txt.
