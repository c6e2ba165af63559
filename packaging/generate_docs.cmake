# Writes the manual page (gzipped, reproducibly) and the bash completion script from what the
# built program prints, so both always match its real options.
# Usage: cmake -DBINARY=<fwtally> -DOUTPUT_DIR=<dir> -P generate_docs.cmake
foreach(var BINARY OUTPUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "generate_docs.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND "${BINARY}" --help-man
  OUTPUT_FILE "${OUTPUT_DIR}/fwtally.1" ERROR_VARIABLE stderr RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --help-man failed (${status}): ${stderr}")
endif()
# -n keeps the name and time stamp out of the archive, so equal pages give equal bytes.
execute_process(COMMAND gzip -9 -n -c "${OUTPUT_DIR}/fwtally.1"
  OUTPUT_FILE "${OUTPUT_DIR}/fwtally.1.gz" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the manual page failed (${status})")
endif()

execute_process(COMMAND "${BINARY}" --completion-script-bash
  OUTPUT_VARIABLE script ERROR_VARIABLE stderr RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --completion-script-bash failed (${status}): ${stderr}")
endif()
if(NOT script MATCHES "\n$")
  string(APPEND script "\n")
endif()
file(WRITE "${OUTPUT_DIR}/fwtally.bash-completion" "${script}")
