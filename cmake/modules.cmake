# One static library per module folder: every .cpp in the folder belongs to it,
# so adding a file needs no edit here.
function(zelv_module name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# One GoogleTest program per test folder, from every *_test.cpp in it.
# Extra arguments are the libraries it links.
function(zelv_test_folder name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} zelv_test_peers GTest::gtest GTest::gmock GTest::gtest_main)
  zelv_test_labels(${name} labels)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS "${labels}")
endfunction()

# The labels of a test program's tests: the programs whose tests exercise threads
# (ZELV_THREAD_TEST_PROGRAMS) also run under ThreadSanitizer (label "threads").
function(zelv_test_labels name out)
  set(labels "")
  if(name IN_LIST ZELV_THREAD_TEST_PROGRAMS)
    set(labels threads)
  endif()
  set(${out} "${labels}" PARENT_SCOPE)
endfunction()

# Registers a source file that a tool generates at build time: zelv_context compiles
# it. The rule to make it lives in the tool's folder, so a target there carries it.
function(zelv_generated_source target output)
  add_custom_target(${target} DEPENDS ${output})
  set_property(GLOBAL APPEND PROPERTY ZELV_GENERATED_SOURCES ${output})
  set_property(GLOBAL APPEND PROPERTY ZELV_GENERATED_TARGETS ${target})
endfunction()
