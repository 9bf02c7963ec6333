# The Debian package: `cpack -G DEB` in a build directory turns the install
# rules into zevuva-look_<version>_<arch>.deb. The bundle goes to
# /usr/OFX/Plugins, where OpenFX hosts look, whatever the build's prefix.
# Depends comes from dpkg-shlibdeps over the packaged binaries.
set(ZEVUVA_PAKET_MAINTAINER "Zevuva Look maintainers <maintainers@zevuva.org>"
  CACHE STRING "Maintainer field of the Debian package")

set(_doc share/doc/zevuva-look)
install(FILES README.md docs/zevuva-render.md docs/farm.md docs/huelle.md docs/ofx.md docs/metal.md
  DESTINATION ${_doc})
install(FILES cmake/copyright DESTINATION ${_doc})
# The colourist's guide with its pictures and plots, not their sources.
install(FILES docs/guide.md DESTINATION ${_doc})
install(DIRECTORY docs/guide/ DESTINATION ${_doc}/guide
  FILES_MATCHING PATTERN "*.jpg" PATTERN "*.svg" PATTERN quellen EXCLUDE)
# dpkg wants a changelog with every package; the project's history is its git log.
string(TIMESTAMP _heute "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/paket/changelog
  "zevuva-look (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Built from the project's sources at version ${PROJECT_VERSION}.\n\n"
  " -- ${ZEVUVA_PAKET_MAINTAINER}  ${_heute}\n")
file(ARCHIVE_CREATE OUTPUT ${CMAKE_BINARY_DIR}/paket/changelog.gz PATHS ${CMAKE_BINARY_DIR}/paket/changelog
  FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(FILES ${CMAKE_BINARY_DIR}/paket/changelog.gz DESTINATION ${_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zevuva-look)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lens and film look as an OpenFX plug-in, with a command-line renderer")
set(CPACK_PACKAGE_DESCRIPTION [[
Zevuva Look gives footage a lens and film look in OpenFX grading hosts:
distortion, chromatic aberration, vignette, diffusion, streaks, film
character, halation, grain, gate weave and a film window. Hosts find the
plug-in in /usr/OFX/Plugins. zevuva-render renders image sequences through
it without a host; zevuva-farm submits such renders to a Slurm cluster.]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZEVUVA_PAKET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# zevuva-farm needs sbatch, squeue and scontrol only where it is used.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS slurm-client)
include(CPack)
