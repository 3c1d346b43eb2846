# Run at build time with -DPROGRAM= -DTEMPLATE= -DOUTPUT=: writes the bash
# completion from the template, with the options the program's --help lists
# and the functions of the message table its --info prints, so neither list
# is kept by hand.
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${rc})")
endif()
execute_process(COMMAND ${PROGRAM} --info OUTPUT_VARIABLE info RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --info failed (${rc})")
endif()

# "  --trace=FILE   ..." gives --trace=; "  -e LINE" gives -e.
string(REGEX MATCHALL "\n  (-[-a-z]+=?)" option_lines "${help}")
set(options)
foreach(line ${option_lines})
  string(REGEX REPLACE "\n  " "" option "${line}")
  list(APPEND options ${option})
endforeach()
list(REMOVE_DUPLICATES options)

# "* getNetText  * -- " in the stored table; errorName and errorDescription are the tool's own.
string(REGEX MATCHALL "\n\\* [A-Za-z]+ " function_lines "${info}")
set(functions errorName errorDescription)
foreach(line ${function_lines})
  string(REGEX REPLACE "\n\\* ([A-Za-z]+) " "\\1" function "${line}")
  list(APPEND functions ${function})
endforeach()
list(LENGTH functions count)
if(count LESS 3)
  message(FATAL_ERROR "${PROGRAM} --info listed no functions:\n${info}")
endif()

list(JOIN options " " VANDREL_RUN_OPTIONS)
list(JOIN functions " " VANDREL_RUN_FUNCTIONS)
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
