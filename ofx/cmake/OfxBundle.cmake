# zevuva_add_ofx_bundle(<target> NAME <bundle name> SOURCES <files...>
#                       [OUTPUT_DIR <dir>] [LIBRARIES <libs...>])
# Builds <target> as a MODULE into the standard bundle layout
#   <dir>/<name>.ofx.bundle/Contents/Linux-x86-64/<name>.ofx
# (<dir> defaults to ${CMAKE_BINARY_DIR}/bundles). Only the OpenFX entry
# points are exported; the support library is linked whole so they exist.
function(zevuva_add_ofx_bundle target)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT_DIR" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_NAME)
    message(FATAL_ERROR "zevuva_add_ofx_bundle(${target}): NAME is required")
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bundles)
  endif()
  set(arch Linux-x86-64)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(arch Linux-arm-64)
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zevuva_ofx_support>" ${ARG_LIBRARIES})
  set(contents ${ARG_OUTPUT_DIR}/${ARG_NAME}.ofx.bundle/Contents)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".ofx" OUTPUT_NAME ${ARG_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${contents}/${arch}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT APPLE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
