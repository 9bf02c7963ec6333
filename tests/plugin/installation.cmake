# Installs the build into a fresh prefix, copies the installed bundle into a
# fresh directory, checks what its binaries need and export, and runs the
# loader test on the copy.
#   cmake -DBUILD_DIR=<build> -DZIEL=<scratch dir> -DTEST=<test program>
#         -DREADELF=<readelf> -DNM=<nm> -DSTATISCH=<ON|OFF> -P installation.cmake
# STATISCH=OFF: a build with the shared C++ runtime (the sanitizer builds),
# whose bundle may also need that runtime and the sanitizers'.
file(REMOVE_RECURSE ${ZIEL})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${ZIEL}/prefix
                OUTPUT_QUIET RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()
set(installiert ${ZIEL}/prefix/OFX/Plugins/ZevuvaLook.ofx.bundle)
foreach(teil Contents/Info.plist Contents/Resources Contents/Linux-x86-64/ZevuvaLook.ofx)
  if(NOT EXISTS ${installiert}/${teil})
    message(FATAL_ERROR "installed bundle lacks ${teil}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${ZIEL}/frisch)
file(COPY ${installiert} DESTINATION ${ZIEL}/frisch)
set(kopie ${ZIEL}/frisch/ZevuvaLook.ofx.bundle)

# A plain desktop has the C library family; everything else travels along.
set(system "^(libc|libm|libdl|libpthread)\\.so\\.[0-9]+$|^ld-linux[-a-z0-9_]*\\.so\\.[0-9]+$")
if(NOT STATISCH)
  string(APPEND system "|^(libstdc\\+\\+|libgcc_s|libasan|libubsan|libtsan|liblsan)\\.so\\.[0-9]+$")
endif()
file(GLOB binaries ${kopie}/Contents/Linux-x86-64/*)
foreach(binary ${binaries})
  execute_process(COMMAND ${READELF} -d ${binary} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "readelf failed on ${binary}")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^[]*\\[[^]]+\\]" needed "${dynamic}")
  foreach(eintrag ${needed})
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${eintrag}")
    message(STATUS "${binary}: NEEDED ${name}")
    if(NOT name MATCHES "${system}" AND NOT EXISTS ${kopie}/Contents/Linux-x86-64/${name})
      message(FATAL_ERROR "${binary} needs ${name}, which neither a plain desktop nor the bundle has")
    endif()
  endforeach()
  if(dynamic MATCHES "R(UN)?PATH\\)[^[]*\\[([^]]*)\\]" AND NOT CMAKE_MATCH_2 STREQUAL "$ORIGIN")
    message(FATAL_ERROR "${binary} has the run path ${CMAKE_MATCH_2}")
  endif()
endforeach()

# The effect exports the OpenFX entry points and nothing else.
execute_process(COMMAND ${NM} -D --defined-only ${kopie}/Contents/Linux-x86-64/ZevuvaLook.ofx
                OUTPUT_VARIABLE symbole RESULT_VARIABLE failed)
string(REGEX MATCHALL "[^ \n]+\n" namen "${symbole}")
list(TRANSFORM namen STRIP)
list(SORT namen)
if(failed OR NOT namen STREQUAL "OfxGetNumberOfPlugins;OfxGetPlugin;OfxSetHost")
  message(FATAL_ERROR "ZevuvaLook.ofx exports: ${namen}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env ZEVUVA_LOOK_KOPIE=${kopie} ${TEST} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the copied bundle failed its test")
endif()
