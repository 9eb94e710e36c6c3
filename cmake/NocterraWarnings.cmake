# Warnings for our own targets; call nocterra_warnings(target) on each.
function(nocterra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # In a unity batch every source but the batch file counts as a header, so a class deriving
  # from one in an anonymous namespace (a test fixture) would be reported in every batch.
  if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()
