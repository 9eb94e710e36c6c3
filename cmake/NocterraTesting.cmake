# nocterra_add_test(NAME name SOURCES ... [LIBS ...] [THREADED] [PICTURES] [ADDRESS] [UNDEFINED])
# One GoogleTest executable per module, registered with CTest. THREADED tests are also built
# and run under ThreadSanitizer by tools/test (target threaded_tests), PICTURES tests (the
# readers of picture files from outside) under AddressSanitizer (target picture_tests), and so
# are ADDRESS tests (layers whose objects share references across windows and handlers: a
# leak or a use after free shows there first; target address_tests), and UNDEFINED tests (code
# handed bytes by a library at any alignment) under UndefinedBehaviorSanitizer (target
# undefined_tests).
#
# nocterra_test_helpers(NAME library SOURCES ... [LIBS ...])
# Test helpers that several test executables list among their SOURCES: compiled once into a
# static library, which every nocterra_add_test listing one of those files links in place of
# the file. Declare it before the first test that lists the files.
#
# Test code is most of a build's compile time and is built once more under each sanitizer, so
# it is compiled cheaper than the program: -O1 (the code under test keeps the build's level),
# GoogleTest and GoogleMock parsed once per configuration, in a precompiled header that every
# test target reuses from nocterra_testing. Like every target, tests compile in unity batches
# (NOCTERRA_UNITY_BATCH): helpers two test files share go into a header of their folder.
if(NOCTERRA_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_custom_target(threaded_tests)
  add_custom_target(picture_tests)
  add_custom_target(address_tests)
  add_custom_target(undefined_tests)
endif()

# What every target of test code gets: the cheaper optimisation and the shared header.
function(nocterra_test_code target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O1)
  endif()
  # Some test targets take -pthread from pkg-config; the shared header must see the same
  # _REENTRANT as every target that reuses it.
  target_compile_options(${target} PRIVATE -pthread)
  # The header is compiled once, for executables (-fPIE); the static libraries of test code
  # are linked into test executables only, so they take the same code model and the header.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIE)
  endif()
  if(NOT target STREQUAL "nocterra_testing")
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM nocterra_testing)
  endif()
  # Loading the header costs about as much as a small file: only sources that use GoogleTest
  # take it.
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    get_filename_component(path ${src} ABSOLUTE)
    set(uses_gtest OFF)
    if(path MATCHES "\\.(cpp|cc|cxx)$" AND EXISTS ${path})
      file(STRINGS ${path} hits LIMIT_COUNT 1 REGEX "g(test|mock)/g(test|mock)\\.h|^(TEST|TYPED_TEST)|EXPECT_|ASSERT_")
      if(hits)
        set(uses_gtest ON)
      endif()
    endif()
    if(NOT uses_gtest)
      set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$")
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(nocterra_test_helpers)
  if(NOT NOCTERRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(H "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${H_NAME} STATIC ${H_SOURCES})
  nocterra_warnings(${H_NAME})
  target_link_libraries(${H_NAME} PUBLIC ${H_LIBS} nocterra_testing GTest::gmock)
  nocterra_test_code(${H_NAME})
  foreach(src IN LISTS H_SOURCES)
    get_filename_component(path ${src} ABSOLUTE)
    get_filename_component(dir ${path} DIRECTORY)
    target_include_directories(${H_NAME} PUBLIC ${dir})
    set_property(GLOBAL PROPERTY NOCTERRA_TEST_HELPER_${path} ${H_NAME})
  endforeach()
endfunction()

function(nocterra_add_test)
  if(NOT NOCTERRA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "THREADED;PICTURES;ADDRESS;UNDEFINED" "NAME" "SOURCES;LIBS" ${ARGN})
  if((NOCTERRA_ONLY_THREADED_TESTS AND NOT T_THREADED) OR
     (NOCTERRA_ONLY_PICTURE_TESTS AND NOT T_PICTURES AND NOT T_ADDRESS) OR
     (NOCTERRA_ONLY_UNDEFINED_TESTS AND NOT T_UNDEFINED))
    return()
  endif()
  set(sources)
  set(helpers)
  foreach(src IN LISTS T_SOURCES)
    get_filename_component(path ${src} ABSOLUTE)
    get_property(helper GLOBAL PROPERTY NOCTERRA_TEST_HELPER_${path})
    if(helper)
      list(APPEND helpers ${helper})
    else()
      list(APPEND sources ${src})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES helpers)
  add_executable(${T_NAME} ${sources})
  nocterra_warnings(${T_NAME})
  nocterra_test_code(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${helpers} ${T_LIBS} nocterra_testing GTest::gmock)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
  if(T_THREADED)
    set_property(TEST ${T_NAME} APPEND PROPERTY LABELS threaded)
    add_dependencies(threaded_tests ${T_NAME})
  endif()
  if(T_PICTURES)
    set_property(TEST ${T_NAME} APPEND PROPERTY LABELS pictures)
    add_dependencies(picture_tests ${T_NAME})
  endif()
  if(T_ADDRESS)
    set_property(TEST ${T_NAME} APPEND PROPERTY LABELS address)
    add_dependencies(address_tests ${T_NAME})
  endif()
  if(T_UNDEFINED)
    set_property(TEST ${T_NAME} APPEND PROPERTY LABELS undefined)
    add_dependencies(undefined_tests ${T_NAME})
  endif()
endfunction()
