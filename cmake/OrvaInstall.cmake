# Install rules: what `cmake --install <build> --prefix P` (and the package
# that cpack builds from the same rules) puts where.
#
#   P/bin/cfgrepo                                   the command-line tool
#   P/lib/libcoreConfigRepository.so                the plug-in
#   P/lib/liborva_{os,log,msg,install}.so           our platform libraries the two need
#   P/include/coreConfigRepository/                 PrivateInterface.h and the headers it uses
#   P/lib/cmake/coreConfigRepository/               find_package(coreConfigRepository)
#   P/lib/pkgconfig/coreConfigRepository.pc         pkg-config coreConfigRepository
#   P/share/man/man1/cfgrepo.1.gz, P/share/bash-completion/completions/cfgrepo
#
# Invariants:
#  1. Libraries go to lib/, never to a multiarch folder: cfgrepo loads the
#     plug-in from <its folder>/../lib (WorkFolder.cpp), so the two folders
#     are fixed relative to each other. They are therefore not cache
#     variables a packager could move apart.
#  2. Every installed binary finds our libraries relative to itself
#     (RUNPATH $ORIGIN/../lib for the tool, $ORIGIN for the libraries:
#     RUNPATH is not inherited, so each library that needs another says where
#     it is), so a prefix can be anywhere and be moved.
#  3. The package files name no absolute path: both compute the prefix from
#     their own location, so `--prefix P`, cpack's staging folder and a
#     dpkg --instdir root all get a correct file without a reconfigure.
#  4. Tests, benchmarks, fuzzers, the host stand-in and the static
#     libraries are build-tree only; nothing here names them.

set(ORVA_INSTALL_BINDIR bin)
set(ORVA_INSTALL_LIBDIR lib)
set(ORVA_INSTALL_INCLUDEDIR include/coreConfigRepository)
set(ORVA_INSTALL_CMAKEDIR ${ORVA_INSTALL_LIBDIR}/cmake/coreConfigRepository)
set(ORVA_INSTALL_PKGCONFIGDIR ${ORVA_INSTALL_LIBDIR}/pkgconfig)

# The shared libraries of ours that the plug-in and the tool load at run
# time (their DT_NEEDED entries); the static ones are linked into them.
set(ORVA_INSTALL_RUNTIME_LIBRARIES orva_os orva_log orva_msg orva_install)

# The headers a sibling module compiles against: the direct exports and what
# they include. ORVA_Context.h gives C++ callers the caller context record
# that PrivateInterface.h only declares for them (C gets it inline); it
# includes ORVA_Msg.h and the standard library alone. Installed flat, so the
# quoted includes between them resolve next to each other.
set(ORVA_PUBLIC_HEADERS
    ${PROJECT_SOURCE_DIR}/src/framework/core/coreConfigRepository/shell/PrivateInterface.h
    ${PROJECT_SOURCE_DIR}/src/platform/msg/include/ORVA_Msg.h
    ${PROJECT_SOURCE_DIR}/src/common/include/ORVA_Context.h)

set_target_properties(cfgrepo PROPERTIES INSTALL_RPATH "$ORIGIN/../${ORVA_INSTALL_LIBDIR}")
set_target_properties(coreConfigRepository ${ORVA_INSTALL_RUNTIME_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS cfgrepo RUNTIME DESTINATION ${ORVA_INSTALL_BINDIR})
install(TARGETS coreConfigRepository ${ORVA_INSTALL_RUNTIME_LIBRARIES} LIBRARY DESTINATION ${ORVA_INSTALL_LIBDIR})
install(FILES ${ORVA_PUBLIC_HEADERS} DESTINATION ${ORVA_INSTALL_INCLUDEDIR})

# The manual page, compressed as Debian keeps them (-n: no name or time in
# the gzip header, so the package is reproducible); plain when there is no
# gzip.
set(ORVA_MAN_PAGE ${PROJECT_SOURCE_DIR}/tools/cfgrepo/cfgrepo.1)
find_program(ORVA_GZIP gzip)
if(ORVA_GZIP)
  set(ORVA_MAN_STAGE ${PROJECT_BINARY_DIR}/install-files/man1)
  add_custom_command(OUTPUT ${ORVA_MAN_STAGE}/cfgrepo.1.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVA_MAN_STAGE}
                     COMMAND ${CMAKE_COMMAND} -E copy ${ORVA_MAN_PAGE} ${ORVA_MAN_STAGE}/cfgrepo.1
                     COMMAND ${ORVA_GZIP} -9nf ${ORVA_MAN_STAGE}/cfgrepo.1
                     DEPENDS ${ORVA_MAN_PAGE}
                     COMMENT "Compressing the cfgrepo manual page" VERBATIM)
  add_custom_target(cfgrepo_man ALL DEPENDS ${ORVA_MAN_STAGE}/cfgrepo.1.gz)
  install(FILES ${ORVA_MAN_STAGE}/cfgrepo.1.gz DESTINATION share/man/man1)
else()
  install(FILES ${ORVA_MAN_PAGE} DESTINATION share/man/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/cfgrepo/completion/cfgrepo.bash
        DESTINATION share/bash-completion/completions RENAME cfgrepo)

# ---- the package files for sibling modules' builds ----
#
# The CMake package defines its imported targets itself instead of an
# install(EXPORT) set: an export set would have to carry every shared
# library the plug-in links privately, each with install-side include
# folders, while a consumer needs exactly two libraries and one folder.
include(CMakePackageConfigHelpers)
set(ORVA_PACKAGE_STAGE ${PROJECT_BINARY_DIR}/install-files)
set(ORVA_PLUGIN_FILE_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}coreConfigRepository${CMAKE_SHARED_LIBRARY_SUFFIX})
set(ORVA_MSG_FILE_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}orva_msg${CMAKE_SHARED_LIBRARY_SUFFIX})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/coreConfigRepositoryConfig.cmake.in
  ${ORVA_PACKAGE_STAGE}/coreConfigRepositoryConfig.cmake
  INSTALL_DESTINATION ${ORVA_INSTALL_CMAKEDIR}
  PATH_VARS ORVA_INSTALL_LIBDIR ORVA_INSTALL_INCLUDEDIR)
# The exports' records and codes keep their meaning within a major version.
write_basic_package_version_file(
  ${ORVA_PACKAGE_STAGE}/coreConfigRepositoryConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${ORVA_PACKAGE_STAGE}/coreConfigRepositoryConfig.cmake
              ${ORVA_PACKAGE_STAGE}/coreConfigRepositoryConfigVersion.cmake
        DESTINATION ${ORVA_INSTALL_CMAKEDIR})

configure_file(${PROJECT_SOURCE_DIR}/cmake/coreConfigRepository.pc.in
               ${ORVA_PACKAGE_STAGE}/coreConfigRepository.pc @ONLY)
install(FILES ${ORVA_PACKAGE_STAGE}/coreConfigRepository.pc DESTINATION ${ORVA_INSTALL_PKGCONFIGDIR})
