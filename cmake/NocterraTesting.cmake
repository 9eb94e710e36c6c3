# nocterra_add_test(NAME name SOURCES ... [LIBS ...] [THREADED] [PICTURES] [ADDRESS] [UNDEFINED])
# One GoogleTest executable per module, registered with CTest. THREADED tests are also built
# and run under ThreadSanitizer by tools/test (target threaded_tests), PICTURES tests (the
# readers of picture files from outside) under AddressSanitizer (target picture_tests), and so
# are ADDRESS tests (layers whose objects share references across windows and handlers: a
# leak or a use after free shows there first; target address_tests), and UNDEFINED tests (code
# handed bytes by a library at any alignment) under UndefinedBehaviorSanitizer (target
# undefined_tests).
if(NOCTERRA_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_custom_target(threaded_tests)
  add_custom_target(picture_tests)
  add_custom_target(address_tests)
  add_custom_target(undefined_tests)
endif()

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
  add_executable(${T_NAME} ${T_SOURCES})
  nocterra_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} nocterra_testing GTest::gmock)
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
