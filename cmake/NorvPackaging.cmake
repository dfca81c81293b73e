# What the installed package carries beyond the targets: the module helper,
# a pkg-config file, and the Debian package (cpack -G DEB) of the whole
# install. Included last, after every install rule of the tree.

set(norv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Norv)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/NorvModule.cmake DESTINATION ${norv_cmake_dir})

# pkg-config: the library's file carries no "lib" prefix, hence -l: with the
# file's own name. Its paths start from the file's own folder, so that an
# install under another prefix (cmake --install --prefix) needs no rewrite.
set(norv_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH NORV_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${norv_pc_dir} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" NORV_PC_TO_PREFIX "${NORV_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/norv.pc.in ${PROJECT_BINARY_DIR}/norv.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/norv.pc DESTINATION ${norv_pc_dir})

# One package, "norv": library, headers, CMake and pkg-config files, the host
# and the modules. Configured with CMAKE_INSTALL_PREFIX=/usr, GNUInstallDirs
# puts the libraries in Debian's multiarch folder (lib/<triplet>).
set(CPACK_PACKAGE_NAME norv)
set(CPACK_PACKAGE_VENDOR "Norv")
set(CPACK_PACKAGE_CONTACT "Norv developers <norv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C++20 component framework: components, messages, schedulers, plug-in modules")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's build carries debug information; the package goes without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# Dependencies are read off the binaries (dpkg-shlibdeps); the library is the
# package's own, so it is looked up in the staged tree (a folder relative to
# the staging root).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(REGEX REPLACE "^/" "" norv_staged_libdir "${CMAKE_INSTALL_FULL_LIBDIR}")
# The host links the remote module, which lies in the modules' folder.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${norv_staged_libdir} ${norv_staged_libdir}/norv)
# The remote module's headers include MessagePack's, which is header-only
# and so escapes dpkg-shlibdeps.
if(NORV_HAS_REMOTE)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmsgpack-cxx-dev")
endif()
include(CPack)
