# nocterra_plugin_library(target)
# Shapes a shared library as a plug-in of NocterraNR: hidden visibility, only the two entry
# functions exported (cmake/plugin_exports.map), symbols bound inside the library
# (-Bsymbolic) and the static libraries it links kept private (--exclude-libs), so each plug-in
# keeps its own copy of the core framework. Its own libraries beside it are found through its
# run path. Named as on disk: <Name>.so, no "lib" prefix.
function(nocterra_plugin_library target)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so"
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN"
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map)
endfunction()
