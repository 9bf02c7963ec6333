# zevuva_add_ofx_bundle(<target> NAME <bundle name> SOURCES <files...>
#                       [OUTPUT_DIR <dir>] [LIBRARIES <libs...>]
#                       [IDENTIFIER <reverse-domain id>] [VERSION <x.y.z>]
#                       [CARRY <shared libraries...>] [INSTALL_DESTINATION <dir>])
# Builds <target> as a MODULE into the standard bundle layout
#   <dir>/<name>.ofx.bundle/Contents/Info.plist
#   <dir>/<name>.ofx.bundle/Contents/Linux-x86-64/<name>.ofx
#   <dir>/<name>.ofx.bundle/Contents/Resources/
# (<dir> defaults to ${CMAKE_BINARY_DIR}/bundles).
#
# A host loads the bundle into its own process, next to its own C++ runtime:
# only the OpenFX entry points are exported, the C++ runtime and libgcc are
# linked statically, and every shared library named in CARRY is copied next
# to the .ofx under its soname and found there through the run path $ORIGIN.
# The support library is linked whole so that the entry points exist.
# INSTALL_DESTINATION installs the bundle directory into that directory.
#
# ZEVUVA_OFX_STATIC_RUNTIME=OFF links the shared C++ runtime instead; the
# sanitizer builds need that: a bundle's static copy of libstdc++ never frees
# its emergency exception buffer when the host unloads the bundle, which
# LeakSanitizer rightly reports, and their runtimes are shared anyway.

function(zevuva_add_ofx_bundle target)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT_DIR;IDENTIFIER;VERSION;INSTALL_DESTINATION" "SOURCES;LIBRARIES;CARRY" ${ARGN})
  if(NOT ARG_NAME)
    message(FATAL_ERROR "zevuva_add_ofx_bundle(${target}): NAME is required")
  endif()
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bundles)
  endif()
  if(NOT ARG_IDENTIFIER)
    set(ARG_IDENTIFIER ${ARG_NAME})
  endif()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${PROJECT_VERSION})
  endif()
  set(arch Linux-x86-64)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
    set(arch Linux-arm-64)
  endif()
  set(bundle ${ARG_OUTPUT_DIR}/${ARG_NAME}.ofx.bundle)
  set(contents ${bundle}/Contents)

  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,zevuva_ofx_support>" ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".ofx" OUTPUT_NAME ${ARG_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${contents}/${arch}
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  if(NOT APPLE)
    # The export list holds whatever visibility the sources were built with,
    # so it also holds for a support library from an official SDK.
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    file(WRITE ${exports} "{\n  global: OfxGetNumberOfPlugins; OfxGetPlugin; OfxSetHost;\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,--version-script=${exports})
    if(ZEVUVA_OFX_STATIC_RUNTIME)
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
    # The same run path in the build tree and after installation.
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  endif()

  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in ${contents}/Info.plist @ONLY)
  file(MAKE_DIRECTORY ${contents}/Resources)

  # Carried libraries: the real file, named by its soname as the loader asks.
  set(carried)
  foreach(lib ${ARG_CARRY})
    file(REAL_PATH ${lib} real)
    execute_process(COMMAND ${CMAKE_READELF} -d ${real} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
    if(failed OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
      message(FATAL_ERROR "zevuva_add_ofx_bundle(${target}): cannot read the soname of ${lib}")
    endif()
    set(copy ${contents}/${arch}/${CMAKE_MATCH_1})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${real} ${copy} VERBATIM)
    list(APPEND carried ${copy})
  endforeach()

  if(ARG_INSTALL_DESTINATION)
    set(dest ${ARG_INSTALL_DESTINATION}/${ARG_NAME}.ofx.bundle/Contents)
    install(TARGETS ${target} LIBRARY DESTINATION ${dest}/${arch})
    install(FILES ${carried} DESTINATION ${dest}/${arch})
    install(FILES ${contents}/Info.plist DESTINATION ${dest})
    install(DIRECTORY ${contents}/Resources DESTINATION ${dest})
  endif()
endfunction()
