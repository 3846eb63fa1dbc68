# The Debian package (`make deb`): CPack's DEB generator over the install
# rules of ZrInstall.cmake. Build it from a release build configured with
# CMAKE_INSTALL_PREFIX=/usr, so that the programs know their installed
# folders (see contactdeck/shell/Paths.h).
set(ZR_PACKAGE_MAINTAINER "ZR tools maintainers <zr-tools@astrova.example>"
    CACHE STRING "Maintainer named in the Debian package")

# The package's documents: copyright, the changelog and the manual pages,
# compressed as Debian wants them (gzip -9n: no name, no time stamp).
set(zr_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${ZR_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_VERSION "${PROJECT_VERSION}-1")
set(CPACK_PACKAGE_CONTACT "${ZR_PACKAGE_MAINTAINER}")
configure_file(${ZR_PACKAGING_DIR}/debian/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
zr_install_gzipped(${CMAKE_BINARY_DIR}/packaging/changelog.Debian ${zr_doc_dir})
install(FILES ${ZR_PACKAGING_DIR}/debian/copyright DESTINATION ${zr_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZR_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Astrova")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrader and address-book editor for ZR satellite phones")
set(CPACK_PACKAGE_DESCRIPTION
  "Tools for hand-held satellite phones of the ZR family, connected by their\n"
  "USB serial adapter: the Astrova ZR-MAX Upgrader, which writes a firmware\n"
  "image to the phone; ContactDeck, which saves the phone's address book and\n"
  "groups as CSV files and writes them back; zrtool, which does both from\n"
  "the command line; the ModemLink library for the phone's AT channel; and a\n"
  "phone simulator for trying them without a phone.\n"
  "\n"
  "The package lets the user at the seat open the adapter's serial ports.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://astrova.example/zr-tools")
# Libraries come from dpkg-shlibdeps (Qt, zlib, minizip, the C++ runtime);
# what is loaded by name at run time is declared: Qt's SVG image plugin, the
# fonts the editor's texts are set in, and udev for the device watcher.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-svg-plugins, libudev1, fonts-liberation, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig trigger (for libModemLink) instead of a call in the scripts;
# the scripts reload the udev rules and the icon cache.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${ZR_PACKAGING_DIR}/debian/postinst
  ${ZR_PACKAGING_DIR}/debian/postrm
  ${ZR_PACKAGING_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
