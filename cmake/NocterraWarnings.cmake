# Warnings for our own targets; call nocterra_warnings(target) on each.
function(nocterra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
