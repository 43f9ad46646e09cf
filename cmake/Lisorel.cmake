# Helpers shared by every folder.
#
# Each subsystem is its own static library so that one folder that does not build
# does not stop the others; `lisorel_core` and `lisorel_ui` gather them.

# The warnings of every target in src/, tests/ and bench/ (each folder's
# CMakeLists.txt turns them on for all it holds); scripts/test makes them errors.
option(LISOREL_WERROR "Fail the build of src/, tests/, bench/ and relay/ on any compiler warning" OFF)
set(LISOREL_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(LISOREL_WERROR)
  list(APPEND LISOREL_WARNINGS -Werror)
endif()

# lisorel_module(NAME [SOURCES ...] DEPS ...): without SOURCES, every .h and .cpp
# of the folder (not of its subfolders). A `ui/` subfolder with its own
# CMakeLists.txt is added after the library.
#
# A library of src/<folder> (or of its ui/) sees src/ only through
# <build>/layers/<folder>, which holds a link to that one folder, and passes it
# on to what links it. So a file includes "<other>/…" only when its library
# links the other folder's, directly or through a folder it builds on: an
# include of a folder above it in src/layers.txt does not compile.
function(lisorel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT M_SOURCES)
    file(GLOB M_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} STATIC ${M_SOURCES})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  set(view ${PROJECT_BINARY_DIR}/layers/${folder})
  # Made again at each configuration, so that it follows a moved source tree.
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${view})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# lisorel_test(NAME SOURCES ... LIBS ... [WRAPPER program]): one GoogleTest
# executable under CTest; with WRAPPER, listing and running its tests go through
# that program (a display of its own, for instance).
function(lisorel_test name)
  cmake_parse_arguments(T "" "WRAPPER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PRIVATE LISOREL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  target_link_libraries(${name} PRIVATE ${T_LIBS} lisorel_testsupport GTest::gtest GTest::gmock)
  if(T_WRAPPER)
    # Read by the test discovery, so set before it.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${T_WRAPPER})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# lisorel_bench(NAME SOURCES ... LIBS ...)
function(lisorel_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${B_LIBS} lisorel_doubles_base benchmark::benchmark)
endfunction()

# Includes every *.cmake file of the current folder, so that several owners can
# add their tests or benchmarks to one folder without sharing a file.
# Every test and benchmark folder registers this way: its CMakeLists.txt holds just
# this call.
macro(lisorel_include_parts)
  file(GLOB _lisorel_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(_part ${_lisorel_parts})
    include(${_part})
  endforeach()
endmacro()
