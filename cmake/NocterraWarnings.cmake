# Warnings for our own targets; call nocterra_warnings(target) on each.
# CI (tools/test) builds with NOCTERRA_WARNINGS_AS_ERRORS=ON in every configuration, sanitizer
# builds included, so that the tree stays warning-free.
option(NOCTERRA_WARNINGS_AS_ERRORS "Treat every warning of our own targets as an error" OFF)

function(nocterra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  if(NOCTERRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # In a unity batch every source but the batch file counts as a header, so a class deriving
  # from one in an anonymous namespace (a test fixture) would be reported in every batch.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
