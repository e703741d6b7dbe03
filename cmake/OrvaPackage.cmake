# The Debian package of the tool and the libraries: `cpack` in the build
# folder (or `cpack --config <build>/CPackConfig.cmake -B <out>`) writes
# orva-config-repository_<version>_<arch>.deb with exactly what the install
# rules of OrvaInstall.cmake put under the prefix, rooted at
# ORVA_PACKAGE_PREFIX (/opt/orva).
#
# Include after OrvaInstall.cmake and before include(CPack) reads these.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orva-config-repository)
set(CPACK_PACKAGE_VENDOR "Orva platform")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration repository plug-in of the Orva platform, with the cfgrepo tool")
# One text: the first line of the control file's description is the
# summary above, these lines follow it.
set(CPACK_PACKAGE_DESCRIPTION "\
The plug-in libcoreConfigRepository.so keeps the platform's persistent
configuration in encrypted XML stores of a working folder. The package holds
the plug-in, the platform libraries it needs, the command-line tool cfgrepo
(manual page and bash completion), and the headers, pkg-config and CMake
package files for sibling modules that call the plug-in's direct exports.")
# The package's prefix. /opt/orva by default: the libraries are private to
# the platform (unversioned names, found through RUNPATH), so they stay out
# of the system's library folders and the package needs no maintainer
# script. /usr works as well (cfgrepo finds the plug-in in /usr/lib beside
# it, as the install rules keep lib/ out of any multiarch folder), but CPack
# then adds postinst/postrm scripts that run ldconfig.
set(ORVA_PACKAGE_PREFIX /opt/orva CACHE PATH "Prefix of the files in the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX ${ORVA_PACKAGE_PREFIX})
# No source package: it would archive the source folder as it lies,
# build folders and all.
set(CPACK_SOURCE_GENERATOR "")
# The build keeps its debug information; the package does not (65 MB
# unstripped, most of it the tool's and the plug-in's DWARF).
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orva platform team <platform-team@orva.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies on the system's libraries (pugixml, nettle, the C and C++
# run times) come from dpkg-shlibdeps. Our own libraries are in the package:
# dpkg-shlibdeps finds them there through the binaries' $ORIGIN RUNPATH and
# adds no dependency for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# No shlibs file: no other package links our unversioned libraries by
# their Debian package name.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
