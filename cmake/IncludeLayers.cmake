# The layers of the tree, lowest first: a source file may include headers of
# its own entry and of entries on lower lines, never of an entry on its own
# line or above. An entry is a folder or a file, named from the top of the
# tree; a file belongs to the longest entry its path starts with, and files
# under no entry (and headers outside the tree) are not checked. Inner layers
# stand one entry a line, so that a branch that adds a folder adds a line.
# Inside src/recomp the console's stand-in (console/) lies below the game's
# features (game/); a folder not listed yet falls to its side's last line.
set(TANDRY_INCLUDE_LAYERS
  "src/recomp/ctx.h"
  "src/recomp/module_abi.h"
  "src/recomp/module_rt.cpp"
  "support"
  "prism/base"
  "prism/sdl prism/webgpu prism/efb"
  "prism/input prism/thread prism/disc prism/card"
  "prism/binding prism/platform prism/gx prism/dvd"
  "prism/pad prism/command_processor prism/store"
  "prism/gfx prism/shader"
  "prism/texture prism/pipeline prism/imgui"
  "prism/copy"
  "prism/enhanced"
  "prism/draw"
  "prism/texture/replacement"
  "prism/gx_startup"
  "prism"
  "src/recompiler"
  # src/recomp: the console's stand-in from its core up, a console folder
  # not listed yet, then the game's features from their leaves up.
  "src/recomp/console/core"
  "src/recomp/console/sched"
  "src/recomp/console/frame"
  "src/recomp/console/audio/dsp"
  "src/recomp/console/audio/output"
  "src/recomp/console/audio"
  "src/recomp/console/os"
  "src/recomp/console/vi"
  "src/recomp/console/pad"
  "src/recomp/console/dvd/providers"
  "src/recomp/console/dvd"
  "src/recomp/console/card"
  "src/recomp/console"
  "src/recomp/game/jmp"
  "src/recomp/game/lights/lights.h"
  "src/recomp/game/mirror"
  "src/recomp/game/options"
  "src/recomp/game/viewer"
  "src/recomp/game/interp"
  "src/recomp/game/gx"
  "src/recomp/game/portal"
  # The lighting features stand on the interpolation's tags and the bridge;
  # only the camera record's view matrix (lights.h) lies below them.
  "src/recomp/game/lights"
  "src/recomp/game/unused_content"
  "src/recomp/game/silly"
  "src/recomp/game/coop"
  "src/recomp/game/online"
  "src/recomp/game/online/ui"
  "src/recomp/game/gameplay"
  "src/recomp/game/dev"
  "src/recomp/game"
  # port: the shared base, the features in an order where no include runs
  # up, a folder not listed yet ("port"), and the program's wiring on top.
  "port/base"
  "port/providers"
  "port/umbravale"
  "port/archive"
  "port/viewer"
  "port/boot"
  "port/precache"
  "port/setup"
  "port/update"
  "port/mods"
  "port/diagnostics"
  "port/cpu"
  "port/pacing"
  "port/menu"
  "port/crt"
  "port/dsu"
  "port/controls"
  "port/start"
  "port/restored"
  "port/rooms"
  "port"
  "port/app"
  "tools"
  "tests"
)

# The entries longest first, each as "<length>|<entry>|<line>", in <out>.
function(_tandry_layer_entries out)
  set(_all)
  set(_line 0)
  foreach(layer IN LISTS TANDRY_INCLUDE_LAYERS)
    string(REPLACE " " ";" _entries "${layer}")
    foreach(entry IN LISTS _entries)
      string(LENGTH "${entry}" _len)
      math(EXPR _padded "1000 + ${_len}")
      list(APPEND _all "${_padded}|${entry}|${_line}")
    endforeach()
    math(EXPR _line "${_line} + 1")
  endforeach()
  list(SORT _all ORDER DESCENDING)
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# The entry `path` belongs to (the longest that it starts with) and that
# entry's line, in <entry_var> and <line_var>; both empty under no entry.
macro(_tandry_layer_of path entry_var line_var)
  set(${entry_var} "")
  set(${line_var} "")
  foreach(_e IN LISTS _tandry_entries)
    string(REPLACE "|" ";" _parts "${_e}")
    list(GET _parts 1 _entry)
    string(FIND "${path}/" "${_entry}/" _at)
    if(_at EQUAL 0)
      set(${entry_var} "${_entry}")
      list(GET _parts 2 ${line_var})
      break()
    endif()
  endforeach()
endmacro()

# tandry_include_layer_faults(<out> <root> <dir> ...): every include of a
# C or C++ source under these folders of <root> that runs up the layers, one
# "<file> (<entry>) includes <header> (<entry>)" each, in <out>. Both forms
# are read: "..." is looked for from the top of the tree, else beside the
# including file; <...> only from the top, the one include folder of ours, so
# a system header stays a system header even where a file of ours has its
# name. The layers are TANDRY_INCLUDE_LAYERS as the caller sees it (the
# check's own test trees set small lists of their own).
function(tandry_include_layer_faults out root)
  _tandry_layer_entries(_tandry_entries)
  set(_sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE _found RELATIVE ${root}
      ${root}/${dir}/*.h ${root}/${dir}/*.hpp ${root}/${dir}/*.c ${root}/${dir}/*.cc
      ${root}/${dir}/*.cpp ${root}/${dir}/*.inc)
    list(APPEND _sources ${_found})
  endforeach()
  set(_faults)
  foreach(src IN LISTS _sources)
    _tandry_layer_of("${src}" _from _from_line)
    if(_from STREQUAL "")
      continue()
    endif()
    get_filename_component(_dir "${src}" DIRECTORY)
    file(STRINGS ${root}/${src} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS _lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*(\"([^\"]+)\"|<([^>]+)>)")
        continue()
      endif()
      set(_quoted "${CMAKE_MATCH_2}")
      set(_inc "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
      if(EXISTS ${root}/${_inc} AND NOT IS_DIRECTORY ${root}/${_inc})
        set(_target "${_inc}")
      elseif(NOT _quoted STREQUAL "" AND EXISTS ${root}/${_dir}/${_inc} AND NOT IS_DIRECTORY ${root}/${_dir}/${_inc})
        cmake_path(SET _target NORMALIZE "${_dir}/${_inc}")
      else()
        continue()
      endif()
      _tandry_layer_of("${_target}" _to _to_line)
      if(_to STREQUAL "" OR _to STREQUAL _from)
        continue()
      endif()
      if(NOT _to_line LESS _from_line)
        list(APPEND _faults "${src} (${_from}) includes ${_target} (${_to})")
      endif()
    endforeach()
  endforeach()
  set(${out} ${_faults} PARENT_SCOPE)
endfunction()

# tandry_check_include_layers(<root> <dir> ...): every include that runs up
# is named with its file; any stops the configure step.
function(tandry_check_include_layers root)
  tandry_include_layer_faults(_faults ${root} ${ARGN})
  if(_faults)
    list(JOIN _faults "\n  " _text)
    message(FATAL_ERROR "includes that run up the layers (cmake/IncludeLayers.cmake):\n  ${_text}")
  endif()
endfunction()

# Script mode, for the check's own test:
#   cmake -DROOT=<tree> -DDIRS=<dir;dir> -P IncludeLayers.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tandry_check_include_layers(${ROOT} ${DIRS})
endif()
