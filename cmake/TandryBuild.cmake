# Build-wide settings: compiler cache, sanitizers, warnings, test helper.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

set(TANDRY_SANITIZE "none" CACHE STRING "none, asan (ASan+UBSan) or tsan")
set_property(CACHE TANDRY_SANITIZE PROPERTY STRINGS none asan tsan)
if(TANDRY_SANITIZE STREQUAL "asan")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # GCC's flow analysis sees the sanitizer checks and warns of uninitialised
  # values that are not (in libstdc++'s <regex>, for one).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
elseif(TANDRY_SANITIZE STREQUAL "tsan")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TANDRY_SANITIZE STREQUAL "none")
  message(FATAL_ERROR "TANDRY_SANITIZE must be none, asan or tsan")
endif()

# Debug sections compressed: each test executable links the libraries it
# tests statically, and uncompressed DWARF made a build tree of about 6 GB.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz TANDRY_HAS_GZ)
if(TANDRY_HAS_GZ)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()
# The sanitizer builds keep line tables and function names only (-g1, after
# the configuration's -g): enough for their reports and our backtraces, and
# the ASan tree with full DWARF no longer fit beside the plain one on CI.
if(NOT TANDRY_SANITIZE STREQUAL "none")
  add_compile_options(-g1)
endif()

# Our warnings, for our own targets only (tandry_apply_warnings): code of
# others built in the tree keeps its own. Warnings are errors in every build.
option(TANDRY_WERROR "Treat compiler warnings as errors" ON)
add_library(tandry_warnings INTERFACE)
target_compile_options(tandry_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter $<$<BOOL:${TANDRY_WERROR}>:-Werror>)


# The walks over our own targets: warnings, and the check that they link
# one way.
include(${CMAKE_CURRENT_LIST_DIR}/TandryTargets.cmake)

# Test executables marked TSAN (the threaded ones) are also built and run
# under ThreadSanitizer; the target tsan_tests builds just those, so the TSan
# pass stays short.
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

# tandry_add_gtest(name SOURCES ... [LIBS ...] [LABELS label] [TSAN])
# One GoogleTest executable; its cases are registered with CTest when the
# tests run, not at build time.
function(tandry_add_gtest name)
  cmake_parse_arguments(T "TSAN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(T_TSAN)
    add_dependencies(tsan_tests ${name})
  endif()
  # gtest_discover_tests flattens list values, so one label a test: "gpu"
  # when it is among them (it decides the device lock), else the first.
  if("gpu" IN_LIST T_LABELS)
    set(_label gpu)
  else()
    list(GET T_LABELS 0 _label)
  endif()
  # A process that brings up the WebGPU device holds about a gigabyte on the
  # CPU driver: device tests run one at a time.
  set(_lock)
  if(_label STREQUAL "gpu")
    set(_lock RESOURCE_LOCK webgpu_device)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${_label}" ${_lock}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# libFuzzer targets for the readers of outside input: configure with
# -DTANDRY_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang.
option(TANDRY_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(_tandry_fuzz_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined)

# A library a fuzz target reads through: built with the fuzzer's coverage.
function(tandry_fuzz_instrument target)
  if(TANDRY_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link ${_tandry_fuzz_flags})
  endif()
endfunction()

# tandry_add_fuzzer(name SOURCES ... LIBS ...): one libFuzzer program.
function(tandry_add_fuzzer name)
  if(NOT TANDRY_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer ${_tandry_fuzz_flags})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES TANDRY_OWN_ALLOCATOR TRUE)
endfunction()

# Guest programs built with the PowerPC cross compiler.
include(${CMAKE_CURRENT_LIST_DIR}/PpcGuest.cmake)

# Every sub-folder of the calling folder that has a CMakeLists.txt: the
# source tree and the tests keep one library (or test folder) per sub-folder.
function(tandry_add_subdirectories)
  file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
