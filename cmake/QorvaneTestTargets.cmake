# What a tree's test runs need built, so that a tree that only runs tests builds no more than
# them (scripts/test builds these targets in its sanitizer, fuzz and Windows trees):
#   test_programs  every program the tree's tests run, and what those programs link;
#   threads_tests  the programs of the tests labelled threads (the ThreadSanitizer run).
# qorvane_test() and qorvane_discover_tests() add their executables; a test added with
# add_test() names the programs it runs with qorvane_test_needs().
add_custom_target(test_programs)
add_custom_target(threads_tests)

# qorvane_test_needs(TARGETS ... [LABELS ...]): the programs a test with these labels runs.
function(qorvane_test_needs)
  cmake_parse_arguments(N "" "" "TARGETS;LABELS" ${ARGN})
  add_dependencies(test_programs ${N_TARGETS})
  if("threads" IN_LIST N_LABELS)
    add_dependencies(threads_tests ${N_TARGETS})
  endif()
endfunction()

# Checks whose answer does not depend on how the code was compiled (the scripts' and files'
# checks: the JSON schema of the output, the generated manual pages, the install tree, the
# udev rule) are registered in the plain native tree only; the sanitizer and cross trees run
# the code's own tests.
if(QORVANE_ASAN OR QORVANE_TSAN OR QORVANE_FUZZ OR CMAKE_CROSSCOMPILING)
  set(default_file_checks OFF)
else()
  set(default_file_checks ON)
endif()
option(QORVANE_FILE_CHECKS "Register the checks of scripts, documents and the install tree"
       ${default_file_checks})
