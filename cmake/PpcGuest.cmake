# Small PowerPC guest programs for the tests: built with the cross compiler,
# converted with tools/elf2dol.py, then recompiled and booted by the test.

# How every PowerPC guest program is compiled and linked (the test titles
# and the programs below): Gekko, no start files, loaded at 0x80003100; the
# data model (small data or none) is chosen per program.
set(TANDRY_PPC_GUEST_FLAGS
  -mcpu=750 -O2 -fno-pic -ffreestanding -nostdlib -static
  -fno-jump-tables -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-tree-loop-distribute-patterns -Wall -Wa,-mregnames
  -Wl,--build-id=none -Wl,-Ttext=0x80003100)
# The two data models: none, or the console's small-data model (small globals
# reached through r13, small constants through r2), as retail games are built.
set(TANDRY_PPC_PLAIN_DATA -msdata=none)
set(TANDRY_PPC_SMALL_DATA -meabi -msdata=eabi -G 8 -DTITLE_SMALL_DATA)

# add_ppc_guest_program(<target> SOURCES ... OUT_DIR <var> [COMMENT text]
#                       [SMALL_DATA] [FLAGS ...])
# Builds main.dol, symbols.txt, splits.txt and hooks.txt into a folder of the
# current binary dir and names it in <var>. The program starts with the shared
# start-up and common SDK stubs. <var> is left empty when the cross compiler,
# python3 or qvrun's module build is missing, so callers skip their test.
# SMALL_DATA builds with the console's small-data model (small globals through
# r13, small constants through r2), as retail games are built. FLAGS go to
# the compiler and linker after the common ones (sections placed at the
# game's addresses).
function(add_ppc_guest_program target)
  cmake_parse_arguments(P "SMALL_DATA" "OUT_DIR;COMMENT" "SOURCES;FLAGS" ${ARGN})
  if(P_SMALL_DATA)
    set(_data_model ${TANDRY_PPC_SMALL_DATA})
  else()
    set(_data_model ${TANDRY_PPC_PLAIN_DATA})
  endif()
  set(${P_OUT_DIR} "" PARENT_SCOPE)
  find_program(TANDRY_PPC_GCC powerpc-linux-gnu-gcc)
  find_package(Python3 COMPONENTS Interpreter)
  if(NOT TANDRY_PPC_GCC OR NOT Python3_Interpreter_FOUND OR NOT TARGET qvrun_module_build)
    return()
  endif()
  if(NOT P_COMMENT)
    set(P_COMMENT "PowerPC guest program ${target}")
  endif()
  set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(_src)
  foreach(s ${P_SOURCES})
    get_filename_component(_abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND _src ${_abs})
  endforeach()
  set(_common ${CMAKE_SOURCE_DIR}/tests/recomp/ppc_guest/sdk_common.S)
  # Shared files the sources include.
  set(_inc ${CMAKE_SOURCE_DIR}/tests/recomp/ppc_guest/stub.inc ${CMAKE_SOURCE_DIR}/tests/recomp/ppc_guest/report.h
    ${CMAKE_SOURCE_DIR}/tests/titles/common/at_address.inc)
  add_custom_command(
    OUTPUT ${_out}/main.dol ${_out}/symbols.txt ${_out}/splits.txt ${_out}/hooks.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_out}
    COMMAND ${TANDRY_PPC_GCC} ${TANDRY_PPC_GUEST_FLAGS} ${_data_model} ${P_FLAGS} -I${CMAKE_SOURCE_DIR}
            -o ${_out}/${target}.elf ${_src} ${_common} -lgcc
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/elf2dol.py ${_out}/${target}.elf ${_out}
    DEPENDS ${_src} ${_common} ${_inc} ${CMAKE_SOURCE_DIR}/tools/elf2dol.py
    COMMENT "${P_COMMENT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${_out}/main.dol)
  set(${P_OUT_DIR} ${_out} PARENT_SCOPE)
endfunction()

# tandry_add_ppc_guest_test(<name> PROGRAM <target> DIR <dir> SOURCES ...
#                           [LIBS ...] [LABELS label] [TSAN])
# A test that recompiles and boots the program <target> built into <dir>
# (see tests/recomp/ppc_guest/ppc_guest.h); PPC_GUEST_DIR names the folder.
function(tandry_add_ppc_guest_test name)
  cmake_parse_arguments(G "TSAN" "PROGRAM;DIR" "SOURCES;LIBS;LABELS" ${ARGN})
  set(_tsan)
  if(G_TSAN)
    set(_tsan TSAN)
  endif()
  tandry_add_gtest(${name}
    SOURCES ${G_SOURCES}
    LIBS ${G_LIBS} port_boot recomp_os recomp_sched recomp_frame recomp_vi qvrun_module_build
    LABELS ${G_LABELS} ${_tsan})
  add_dependencies(${name} ${G_PROGRAM})
  target_compile_definitions(${name} PRIVATE PPC_GUEST_DIR="${G_DIR}")
endfunction()
