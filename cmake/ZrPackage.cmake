# The Debian package (`make deb`): CPack's DEB generator over the install
# rules of ZrInstall.cmake. Build it from a release build configured with
# CMAKE_INSTALL_PREFIX=/usr, so that the programs know their installed
# folders (see contactdeck/base/Paths.h).
set(ZR_PACKAGE_MAINTAINER "ZR tools maintainers <zr-tools@astrova.example>"
    CACHE STRING "Maintainer named in the Debian package")

# Three packages, following Debian's library conventions:
#   zr-tools          the programs, the udev rule, menu entries and manuals
#   libmodemlink1     libModemLink.so.1, named after its soname, so that a
#                     later libModemLink.so.2 can be installed beside it
#   libmodemlink-dev  the header, the pkg-config file, the .so link and the
#                     example client, for building programs against it
# Each carries its own copyright and changelog, as Debian wants.
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}-1")
set(CPACK_PACKAGE_CONTACT "${ZR_PACKAGE_MAINTAINER}")
set(ZR_DEB_LIBRARY_PACKAGE "libmodemlink1")
set(ZR_DEB_DEVELOPMENT_PACKAGE "libmodemlink-dev")
configure_file(${ZR_PACKAGING_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
foreach(component_package IN ITEMS "tools;${ZR_PACKAGE_NAME}" "library;${ZR_DEB_LIBRARY_PACKAGE}"
                                   "development;${ZR_DEB_DEVELOPMENT_PACKAGE}")
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  zr_install_gzipped(${CMAKE_BINARY_DIR}/packaging/changelog.Debian ${doc_dir} COMPONENT ${component})
  install(FILES ${ZR_PACKAGING_DIR}/debian/copyright DESTINATION ${doc_dir} COMPONENT ${component})
endforeach()
# The library's lintian overrides (the fortify test's false alarm, explained
# in the file).
install(FILES ${ZR_PACKAGING_DIR}/debian/libmodemlink1/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${ZR_DEB_LIBRARY_PACKAGE} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/examples/modemlink-client/main.cpp
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZR_DEB_DEVELOPMENT_PACKAGE}/examples
  RENAME modemlink-client.cpp COMPONENT development)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools library development)
set(CPACK_PACKAGE_NAME ${ZR_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Astrova")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${ZR_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://astrova.example/zr-tools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Descriptions: the first line is the summary; lines as they appear (CPack
# does not wrap them), no semicolons, which CMake would take for list
# separators.
set(modemlink_description
  "libModemLink speaks to the AT channel of hand-held satellite phones of\n"
  "the ZR family over their USB serial adapter: it sends the phone's AT\n"
  "commands one at a time, judges each reply and reports it to the\n"
  "program through a listener object.")

# zr-tools. Libraries come from dpkg-shlibdeps (Qt, zlib, libdeflate for the
# download's compression, minizip, the C++ runtime), libModemLink from the
# package built beside it (dpkg-shlibdeps finds it in the build folder but
# has no package for it, hence the dependency here); what is loaded by name
# at run time is declared: Qt's SVG image plugin (in libqt6svg6 on Debian
# 12), Qt's translations (its dialogs in the editor's language), the fonts
# the editor's texts are set in, and libudev for the device watcher.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${ZR_PACKAGE_NAME})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/modemlink)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
  "${ZR_DEB_LIBRARY_PACKAGE} (= ${CPACK_DEBIAN_PACKAGE_VERSION}), libqt6svg6, qt6-translations-l10n, libudev1, fonts-liberation, fonts-noto-cjk")
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS "udev")
string(CONCAT CPACK_DEBIAN_TOOLS_DESCRIPTION
  "firmware upgrader and address-book editor for ZR satellite phones\n"
  "Tools for hand-held satellite phones of the ZR family, connected by\n"
  "their USB serial adapter:\n"
  " - Astrova ZR-MAX Upgrader writes a firmware image to the phone.\n"
  " - ContactDeck saves the phone's address book and groups as CSV files\n"
  "   and writes them back.\n"
  " - zrtool does both from the command line.\n"
  " - zr-phonesim plays a phone, for trying the tools without one.\n"
  "\n"
  "The package lets the user at the seat open the adapter's serial ports.")
# The scripts reload the udev rules and the icon cache.
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
  ${ZR_PACKAGING_DIR}/debian/postinst
  ${ZR_PACKAGING_DIR}/debian/postrm)

# libmodemlink1: the shared library with its shlibs file (programs built
# against it depend on this version or later) and the ldconfig trigger
# instead of calls in maintainer scripts (its scripts keep CPack's out).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${ZR_DEB_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "AT channel library for ZR satellite phones\n" ${modemlink_description})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${ZR_PACKAGING_DIR}/debian/libmodemlink1/postinst
  ${ZR_PACKAGING_DIR}/debian/libmodemlink1/postrm
  ${ZR_PACKAGING_DIR}/debian/libmodemlink1/triggers)

# libmodemlink-dev: exactly the library built with it.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${ZR_DEB_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${ZR_DEB_LIBRARY_PACKAGE} (= ${CPACK_DEBIAN_PACKAGE_VERSION})")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "AT channel library for ZR satellite phones - development files\n" ${modemlink_description}
  "\n\nThis package holds the header, the pkg-config file (modemlink) and an\n"
  "example client.")
include(CPack)
