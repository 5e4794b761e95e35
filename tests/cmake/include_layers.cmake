# Writes a small tree under OUT and runs the include-layer check on it. CASE:
# clean (every include runs down or stays in its folder), up (support
# includes prism's base), peer (two folders of one layer include each other),
# beside (an include by a bare name of a file beside the includer).
include(${TANDRY_CMAKE_DIR}/IncludeLayers.cmake)
file(REMOVE_RECURSE ${OUT})
file(WRITE ${OUT}/support/text.h "#pragma once\n#include <string>\n")
file(WRITE ${OUT}/prism/base/log.h "#pragma once\n#include \"support/text.h\"\n")
file(WRITE ${OUT}/prism/gx/fifo.h "#pragma once\n#include \"prism/base/log.h\"\n#include \"prism/gx/fifo_parts.h\"\n")
file(WRITE ${OUT}/prism/gx/fifo_parts.h "#pragma once\n")
file(WRITE ${OUT}/prism/dvd/dvd.h "#pragma once\n")
file(WRITE ${OUT}/port/shell/main.cpp "#include \"prism/gx/fifo.h\"\n#include \"not/in/the/tree.h\"\n")
if(CASE STREQUAL "up")
  file(APPEND ${OUT}/support/text.h "  #  include \"prism/base/log.h\"\n")
elseif(CASE STREQUAL "peer")
  file(APPEND ${OUT}/prism/gx/fifo.h "#include \"prism/dvd/dvd.h\"\n")
elseif(CASE STREQUAL "beside")
  file(APPEND ${OUT}/prism/base/log.h "#include \"../gx/fifo_parts.h\"\n")
endif()
tandry_check_include_layers(${OUT} support prism port)
message(STATUS "include layers: clean")
