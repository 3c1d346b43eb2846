# What a WebAssembly build (emcmake) adds: the module as a side module, which
# the web host opens with dlopen and searches with dlsym as any host does, and
# the test programs that run under node. Included by the top CMakeLists.txt
# when EMSCRIPTEN is set; the page and its host are in web/.

# vandrel.wasm: a dynamic library of WebAssembly. Its libc calls are resolved
# against the main module (the web host) when it is opened. SIDE_MODULE=2
# keeps what the five exports reach and exports those functions by name; this
# emscripten (3.1.6) still exports the module's data and the functions whose
# addresses it takes, hidden or not, since its loader relocates them by name.
set_target_properties(vandrel PROPERTIES PREFIX "" SUFFIX ".wasm" OUTPUT_NAME vandrel NO_SONAME ON)
target_link_options(vandrel PRIVATE -sSIDE_MODULE=2
  "-sEXPORTED_FUNCTIONS=_DllGetClassForm,_DllGetClassInfo,_DllGetInterface,_DllGetClassObject,_DllCanUnloadNow")

# The vector forms are x86 code (SSE2, AVX2). The whole build is for
# WebAssembly SIMD (CMakeLists.txt), which every browser the playground is
# for and node have, and emscripten maps SSE2 onto it: the converters' and
# the line-end pass's 16-byte forms are compiled for SSE2 as they stand, and
# the module runs them as its fastest forms, the plain ones staying beside
# them for the tests. The encoder's 16-byte form there is its own
# (encode_simd128.cpp): SSE2's has no shuffles for its writer.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/japanese/blocks_sse2.cpp
  ${CMAKE_SOURCE_DIR}/src/netops/line_ends_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2")

# Under node the tests read the repository's files (corpora, dictionaries)
# straight from the disk.
set(VANDREL_WEB_TEST_LINK_OPTIONS -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=node
  -sEXIT_RUNTIME=1)

# The tests built for node: the comparisons of every converter and encoder
# form with the plain rules, as on x86, and the converters' own cases.
set(VANDREL_WEB_TESTS
  japanese_forms_test
  urlform_encoder_forms_test
  netops_line_end_forms_test
  japanese_convert_test
  urlform_encode_test
)

# emcc defines the old `unix` macro even in standard C++ mode; the code uses
# the word as a name.
add_compile_options(-Uunix)

# The tests run under node. This emscripten's loader breaks on node's own
# fetch(), so node runs without it.
find_program(VANDREL_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANDREL_NODE} --no-experimental-fetch)
