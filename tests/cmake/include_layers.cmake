# Writes a small tree under OUT, on a layer list of its own shaped like the
# real one, and runs the include-layer check on it. Every include of the
# clean tree runs down or stays in its folder, in "..." and <...> form, and
# <io.h> stays the system's beside a header of ours of that name. Each other
# CASE adds one include that the check must refuse: up (support includes
# prism's base), peer (two folders of one layer), beside (a bare name of a
# file beside the includer), and port_quoted, port_angle, recomp_quoted and
# recomp_angle ("..." or <...>, inside port/ or inside src/recomp), whose
# faults are counted: that one alone.
include(${TANDRY_CMAKE_DIR}/IncludeLayers.cmake)
set(TANDRY_INCLUDE_LAYERS
  "support"
  "prism/base"
  "prism/platform prism/gx prism/dvd"
  "src/recomp/console"
  "src/recomp/features"
  "src/recomp"
  "port/base"
  "port/setup"
  "port"
  "port/app"
)
file(REMOVE_RECURSE ${OUT})
file(WRITE ${OUT}/support/text.h "#pragma once\n#include <string>\n#include <io.h>\n")
file(WRITE ${OUT}/prism/base/log.h "#pragma once\n#include \"support/text.h\"\n")
file(WRITE ${OUT}/prism/gx/fifo.h "#pragma once\n#include \"prism/base/log.h\"\n#include \"prism/gx/fifo_parts.h\"\n")
file(WRITE ${OUT}/prism/gx/fifo_parts.h "#pragma once\n")
file(WRITE ${OUT}/prism/dvd/dvd.h "#pragma once\n")
file(WRITE ${OUT}/prism/platform/io.h "#pragma once\n#include <support/text.h>\n")
file(WRITE ${OUT}/src/recomp/console/memory.h "#pragma once\n#include <cstdint>\n#include \"support/text.h\"\n")
file(WRITE ${OUT}/src/recomp/features/lights.h
  "#pragma once\n#include <src/recomp/console/memory.h>\n#include \"prism/gx/fifo.h\"\n")
file(WRITE ${OUT}/port/base/settings.h "#pragma once\n#include <support/text.h>\n")
file(WRITE ${OUT}/port/setup/plan.h "#pragma once\n#include \"port/base/settings.h\"\n")
file(WRITE ${OUT}/port/app/program.h "#pragma once\n")
file(WRITE ${OUT}/port/app/program.cpp "#include \"port/app/program.h\"\n#include <port/setup/plan.h>\n"
  "#include <src/recomp/features/lights.h>\n#include <prism/dvd/dvd.h>\n"
  "#include \"not/in/the/tree.h\"\n#include <not/ours.h>\n")
if(CASE STREQUAL "up")
  file(APPEND ${OUT}/support/text.h "  #  include \"prism/base/log.h\"\n")
elseif(CASE STREQUAL "peer")
  file(APPEND ${OUT}/prism/gx/fifo.h "#include \"prism/dvd/dvd.h\"\n")
elseif(CASE STREQUAL "beside")
  file(APPEND ${OUT}/prism/base/log.h "#include \"../gx/fifo_parts.h\"\n")
elseif(CASE STREQUAL "port_quoted")
  file(APPEND ${OUT}/port/base/settings.h "#include \"port/setup/plan.h\"\n")
elseif(CASE STREQUAL "port_angle")
  file(APPEND ${OUT}/port/setup/plan.h "#include <port/app/program.h>\n")
elseif(CASE STREQUAL "recomp_quoted")
  file(APPEND ${OUT}/src/recomp/console/memory.h "#include \"src/recomp/features/lights.h\"\n")
elseif(CASE STREQUAL "recomp_angle")
  file(WRITE ${OUT}/src/recomp/console/frame.cpp "#include <src/recomp/features/lights.h>\n")
endif()
if(CASE MATCHES "^(port|recomp)_")
  tandry_include_layer_faults(_faults ${OUT} support prism src port)
  list(LENGTH _faults _count)
  message(STATUS "include layers: ${_count} refused: [${_faults}]")
else()
  tandry_check_include_layers(${OUT} support prism src port)
  message(STATUS "include layers: clean")
endif()
