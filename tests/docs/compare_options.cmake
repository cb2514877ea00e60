# Writes the option reference from the option table and fails when it
# differs from the committed docs/OPTIONS.md.
execute_process(COMMAND ${GENERATOR} ${OUTPUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the option reference could not be written (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT}
                ${COMMITTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "docs/OPTIONS.md differs from the option table: run "
                      "talvex_option_reference docs/OPTIONS.md")
endif()
