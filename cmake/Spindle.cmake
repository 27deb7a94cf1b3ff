# Helpers shared by the project's CMake files.

# Adds every direct subfolder of the current source folder that has a CMakeLists.txt.
# Names given as arguments are left out.
function(spindle_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(leaf ${child} NAME)
    if(leaf IN_LIST ARGN)
      continue()
    endif()
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# spindle_add_test(name SOURCES a.cpp b.cpp [LIBS lib...] [LABELS label])
# One GoogleTest executable, registered with CTest test by test. Tests run with Qt's offscreen
# platform, in their own temporary folder, so they need no display and leave nothing behind.
function(spindle_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE spindle_test_support ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           ENABLE_EXPORTS ON)
  gtest_discover_tests(${name}
    # One variable and one label only: a list here would be cut at its separator on the way to
    # CTest. The offscreen platform is chosen by the tests' own main.
    PROPERTIES ENVIRONMENT "SPINDLE_BIN_DIR=${SPINDLE_BIN_DIR}"
               SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
               LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()
