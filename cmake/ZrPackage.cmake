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
# Lines as they appear (CPack does not wrap them); no semicolons, which CMake
# would take for list separators.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Tools for hand-held satellite phones of the ZR family, connected by\n"
  "their USB serial adapter:\n"
  " - Astrova ZR-MAX Upgrader writes a firmware image to the phone.\n"
  " - ContactDeck saves the phone's address book and groups as CSV files\n"
  "   and writes them back.\n"
  " - zrtool does both from the command line.\n"
  " - libModemLink speaks to the phone's AT channel.\n"
  " - zr-phonesim plays a phone, for trying the tools without one.\n"
  "\n"
  "The package lets the user at the seat open the adapter's serial ports.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://astrova.example/zr-tools")
# Libraries come from dpkg-shlibdeps (Qt, zlib, minizip, the C++ runtime);
# what is loaded by name at run time is declared: Qt's SVG image plugin (in
# libqt6svg6 on Debian 12), the fonts the editor's texts are set in, and
# libudev for the device watcher.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, libudev1, fonts-liberation, fonts-noto-cjk")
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
