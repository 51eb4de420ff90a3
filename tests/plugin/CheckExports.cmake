# Fails unless the dynamic symbol table of PLUGIN exports HalvoEntryPoint and nothing else. Symbols the version
# script turned local may stay in the table (the linker keeps inline functions' unique statics and typeinfo
# there) but bind nothing: nm lists them with a lower-case type, which only u, v and w (unique and weak, both
# visible) are not.
execute_process(COMMAND nm -D --defined-only ${PLUGIN} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Zuvw] [^\n]+" exported "${symbols}")
string(REGEX REPLACE "[0-9a-fA-F]+ [A-Zuvw] " "" names "${exported}")
if(NOT names STREQUAL "HalvoEntryPoint")
  message(FATAL_ERROR "exported symbols are not HalvoEntryPoint alone:\n${symbols}")
endif()
