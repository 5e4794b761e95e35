# Walks over the targets defined in our own folders, run once every folder
# has been added.

# tandry_our_targets(<var> dir ...): the targets of these folders and their
# sub-folders, imported ones left out.
function(tandry_our_targets out)
  set(_all)
  foreach(dir IN LISTS ARGN)
    get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _all ${_targets})
    if(_subdirs)
      tandry_our_targets(_below ${_subdirs})
      list(APPEND _all ${_below})
    endif()
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()

# tandry_apply_warnings(dir ...): every target compiled in these folders takes
# tandry_warnings.
function(tandry_apply_warnings)
  tandry_our_targets(_targets ${ARGN})
  foreach(t IN LISTS _targets)
    get_target_property(_type ${t} TYPE)
    if(_type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_link_libraries(${t} PRIVATE tandry_warnings)
    endif()
  endforeach()
endfunction()

# The targets of ours that <target> names on its link line, through the
# whole-archive and link-only wrappers.
function(_tandry_link_edges out target)
  get_target_property(_type ${target} TYPE)
  set(_items)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_items ${target} LINK_LIBRARIES)
  endif()
  get_target_property(_iface ${target} INTERFACE_LINK_LIBRARIES)
  set(_edges)
  foreach(item IN LISTS _items _iface)
    string(REGEX REPLACE "^\\$<(LINK_LIBRARY:[A-Za-z_]+,|LINK_ONLY:)" "" item "${item}")
    string(REGEX REPLACE ">$" "" item "${item}")
    get_property(_ours GLOBAL PROPERTY _TANDRY_GRAPH_${item} SET)
    if(_ours AND NOT item IN_LIST _edges)
      list(APPEND _edges ${item})
    endif()
  endforeach()
  set(${out} ${_edges} PARENT_SCOPE)
endfunction()

# Depth-first: a target met again while still on the path closes a cycle.
function(_tandry_visit target path)
  set_property(GLOBAL PROPERTY _TANDRY_GRAPH_${target} open)
  list(APPEND path ${target})
  _tandry_link_edges(_edges ${target})
  foreach(next IN LISTS _edges)
    get_property(_state GLOBAL PROPERTY _TANDRY_GRAPH_${next})
    if(_state STREQUAL "open")
      list(FIND path ${next} _at)
      list(SUBLIST path ${_at} -1 _cycle)
      list(APPEND _cycle ${next})
      list(JOIN _cycle " -> " _text)
      message(FATAL_ERROR "link cycle: ${_text}")
    elseif(_state STREQUAL "new")
      _tandry_visit(${next} "${path}")
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _TANDRY_GRAPH_${target} done)
endfunction()

# tandry_check_link_graph(dir ...): the targets of these folders link one
# way; a cycle stops the configure step and names its targets.
function(tandry_check_link_graph)
  tandry_our_targets(_targets ${ARGN})
  foreach(t IN LISTS _targets)
    set_property(GLOBAL PROPERTY _TANDRY_GRAPH_${t} new)
  endforeach()
  foreach(t IN LISTS _targets)
    get_property(_state GLOBAL PROPERTY _TANDRY_GRAPH_${t})
    if(_state STREQUAL "new")
      _tandry_visit(${t} "")
    endif()
  endforeach()
endfunction()

# tandry_link_allocation_functions(<object library> dir ...): every program
# of these folders links the program's own allocation functions, except those
# marked TANDRY_OWN_ALLOCATOR (fuzzers: libFuzzer's sanitizer runtime brings
# its own).
function(tandry_link_allocation_functions lib)
  tandry_our_targets(_targets ${ARGN})
  foreach(t IN LISTS _targets)
    get_target_property(_type ${t} TYPE)
    get_target_property(_own ${t} TANDRY_OWN_ALLOCATOR)
    if(_type STREQUAL "EXECUTABLE" AND NOT _own)
      target_link_libraries(${t} PRIVATE ${lib})
    endif()
  endforeach()
endfunction()
