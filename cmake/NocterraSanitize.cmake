# NOCTERRA_SANITIZE=address|thread|undefined instruments every target of the build.
if(NOCTERRA_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
elseif(NOCTERRA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOCTERRA_SANITIZE STREQUAL "undefined")
  add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=undefined)
elseif(NOT NOCTERRA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "NOCTERRA_SANITIZE must be address, thread or undefined")
endif()
# A sanitizer build is for its reports, which need file and line only: -O1 (the level the
# sanitizers are made for) costs a good part less than -O2 to compile.
if(NOT NOCTERRA_SANITIZE STREQUAL "" AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  add_compile_options(-O1)
endif()
