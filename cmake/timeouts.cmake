# Every test has a time-out, so a hung one fails by itself instead of at
# CI's limit. The GoogleTest binaries give theirs to the tests they list
# (tests/CMakeLists.txt); the rest get one here.

# talvorn_default_timeout(SECONDS)
#   At the end of the calling folder's CMakeLists.txt (a return() included),
#   gives each test added there without a TIMEOUT of its own this one.
function(talvorn_default_timeout seconds)
  # A deferred call's arguments are read when it runs: give the value now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _talvorn_apply_timeout ${seconds})")
endfunction()

function(_talvorn_apply_timeout seconds)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} TIMEOUT have)
    if(NOT have)
      set_tests_properties(${t} PROPERTIES TIMEOUT ${seconds})
    endif()
  endforeach()
endfunction()
