# Writes OUT with TANDRY_BUILD_ID, the first 10 hexadecimal digits of the
# source tree's commit (ten zeros outside a git checkout); the file is only
# rewritten when the identifier changes.
execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse HEAD
  OUTPUT_VARIABLE _head RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
string(TOLOWER "${_head}" _head)
if(_rc EQUAL 0 AND _head MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${_head}" 0 10 _id)
else()
  set(_id 0000000000)
endif()
set(_text "#define TANDRY_BUILD_ID \"${_id}\"\n")
set(_old "")
if(EXISTS ${OUT})
  file(READ ${OUT} _old)
endif()
if(NOT _old STREQUAL _text)
  file(WRITE ${OUT} "${_text}")
endif()
