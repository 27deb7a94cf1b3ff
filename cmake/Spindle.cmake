# Helpers shared by the project's CMake files.

# Links every object of a layer's library into a program of its own, with only the libraries the
# layer declares: a call into a layer it may not use, or one above it, is left undefined and
# fails the build. The programs go to the build's layer_checks folder and are never run.
function(spindle_check_layer library)
  set(main ${CMAKE_BINARY_DIR}/layer_checks/${library}_main.cpp)
  file(GENERATE OUTPUT ${main} CONTENT "int main() { return 0; }\n")
  add_executable(${library}_link_check ${main})
  target_link_libraries(${library}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  set_target_properties(${library}_link_check PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_checks)
endfunction()

# spindle_add_test(name SOURCES a.cpp b.cpp [LIBS lib...] [LABELS label] [LOCK resource])
# One GoogleTest executable, registered with CTest test by test. Tests run with Qt's offscreen
# platform, in their own temporary folder, so they need no display and leave nothing behind.
# LOCK names a resource that tests holding the same name never use at once (see XSERVER_LOCK).
function(spindle_add_test name)
  cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE spindle_test_support ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                                           ENABLE_EXPORTS ON)
  # One value per property: a list here would be cut at its separator on the way to CTest. An
  # empty value is left out, or the next property's name would be read as that value.
  set(properties ENVIRONMENT "SPINDLE_BIN_DIR=${SPINDLE_BIN_DIR}"
                 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_LOCK)
    list(APPEND properties RESOURCE_LOCK "${T_LOCK}")
  endif()
  # The offscreen platform is chosen by the tests' own main.
  gtest_discover_tests(${name} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()

# Tests that start their own X server hold this lock: two servers asking for a free display at
# the same moment can be handed the same one, and the loser's panel then finds no display.
set(XSERVER_LOCK xserver)
