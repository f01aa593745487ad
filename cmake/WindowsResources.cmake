# The resource section of a Windows program (packaging/windows/resources):
# the icon, the version information and the manifest (common controls 6,
# per-monitor DPI awareness as Qt 6 expects it).
function(vendrill_windows_resources target description)
  set(VENDRILL_RESOURCE_NAME ${target})
  set(VENDRILL_RESOURCE_DESCRIPTION ${description})
  set(VENDRILL_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging/windows/resources)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(VENDRILL_RESOURCE_MANIFEST ${dir}/${target}.manifest)
  configure_file(${VENDRILL_RESOURCE_DIR}/vendrill.manifest ${VENDRILL_RESOURCE_MANIFEST} @ONLY)
  configure_file(${VENDRILL_RESOURCE_DIR}/program.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${VENDRILL_RESOURCE_DIR}/vendrill.ico ${VENDRILL_RESOURCE_MANIFEST})
endfunction()
