# Installing and packaging: the library, the public headers, a pkg-config
# file and a CMake package configuration (find_package(DOZ_ARIV32) gives the
# imported target DOZ_ARIV32::DOZ_ARIV32); ariv and its man page install from
# tools/. `cpack -G DEB` packs the same tree.
include(CMakePackageConfigHelpers)

# The same name inside this build as for a host that found the package.
add_library(DOZ_ARIV32::DOZ_ARIV32 ALIAS DOZ_ARIV32)

set(DOZ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DOZ_ARIV32)

install(TARGETS DOZ_ARIV32 EXPORT DOZ_ARIV32Targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${DOZ_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT DOZ_ARIV32Targets NAMESPACE DOZ_ARIV32:: DESTINATION ${DOZ_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DOZ_ARIV32Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/DOZ_ARIV32Config.cmake
  INSTALL_DESTINATION ${DOZ_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/DOZ_ARIV32ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/DOZ_ARIV32Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/DOZ_ARIV32ConfigVersion.cmake
  DESTINATION ${DOZ_CMAKE_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so an installed
# tree (or an unpacked package) may be moved.
file(RELATIVE_PATH DOZ_PKGCONFIG_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" DOZ_PKGCONFIG_TO_PREFIX "${DOZ_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/doz_ariv32.pc.in ${CMAKE_CURRENT_BINARY_DIR}/doz_ariv32.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doz_ariv32.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- The Debian package ----
set(CPACK_PACKAGE_NAME doz-ariv32)
set(CPACK_PACKAGE_VENDOR DOZ_ARIV32)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "DOZ_ARIV32 developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FTP sessions, an HTTP download and dialogs for host applications")
set(CPACK_PACKAGE_DESCRIPTION
  "libDOZ_ARIV32 with its public headers, pkg-config file and CMake package, and the command-line host ariv.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The dependencies are read from the binaries where the tools for it are
# installed; otherwise the C and C++ runtimes every binary here needs.
find_program(DOZ_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DOZ_FILE_COMMAND file)
if(DOZ_DPKG_SHLIBDEPS AND DOZ_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
