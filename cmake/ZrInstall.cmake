# Install layout of the Linux build (GNUInstallDirs):
#
#   bin/zrtool, bin/zr-phonesim, bin/zr-mkimage   command-line tools
#   lib/<package>/<program name>                  desktop programs under their own names
#   bin/<launcher>                                 lower-case links to them
#   <libdir>/libModemLink.so.*, include/modemlink/ the AT channel library
#   share/applications, share/icons/hicolor,       menu entries, icons, the image type
#   share/mime/packages, share/man, bash completion
#   lib/udev/rules.d                               access to the phone adapter's ports
#
# The desktop programs keep their names with blanks ("Astrova ZR-MAX
# Upgrader"), which the editor's UpgradeToolDir setting names, and they lie
# together in one private folder, so the editor finds the upgrader beside
# itself as it does in the build folder. Names with blanks and capitals do
# not belong on the command search path, hence the launchers.
#
# Included before the components (they need the folders and the function);
# zr_add_install_rules() adds the rules for the targets afterwards.
#
# Install components, one Debian package each (ZrPackage.cmake): `library`
# (libModemLink.so.1), `development` (its header, pkg-config file and the
# .so link) and `tools`, where every rule without a component goes.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tools)

set(ZR_PACKAGE_NAME "zr-tools" CACHE STRING "Name of the installed package (folders under lib/ and share/)")
set(ZR_INSTALL_PROGRAMDIR "lib/${ZR_PACKAGE_NAME}")
set(ZR_INSTALL_FULL_PROGRAMDIR "${CMAKE_INSTALL_PREFIX}/${ZR_INSTALL_PROGRAMDIR}")
set(ZR_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/${ZR_PACKAGE_NAME}")
set(ZR_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# Installs `source` compressed with gzip -9n (no name, no time stamp), as
# Debian wants manual pages and changelogs, under `destination` as NAME.gz
# (COMPONENT: into that component instead of the default one).
function(zr_install_gzipped source destination)
  cmake_parse_arguments(ARG "" "RENAME;COMPONENT" "" ${ARGN})
  get_filename_component(name "${source}" NAME)
  if(ARG_RENAME)
    set(name "${ARG_RENAME}")
  endif()
  set(output "${CMAKE_BINARY_DIR}/packaging/gz/${destination}/${name}.gz")
  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh "${source}" "${output}"
    DEPENDS "${source}" VERBATIM)
  string(MAKE_C_IDENTIFIER "zr_gz_${destination}_${name}" target)
  add_custom_target(${target} ALL DEPENDS "${output}")
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME})
  endif()
  install(FILES "${output}" DESTINATION "${destination}" COMPONENT ${ARG_COMPONENT})
endfunction()

# The launcher's name of a desktop program: its file name in lower case with
# dashes for blanks ("Astrova ZR-MAX Upgrader" -> astrova-zr-max-upgrader).
function(zr_launcher_name target out)
  get_target_property(file_name ${target} OUTPUT_NAME)
  if(NOT file_name)
    set(file_name ${target})
  endif()
  string(TOLOWER "${file_name}" name)
  string(REPLACE " " "-" name "${name}")
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# zr_install_desktop_program(TARGET t DESKTOP_FILE f.desktop ICON icon.svg)
# Installs the program into the private program folder, a launcher link in
# bin/, its menu entry and its scalable icon. The desktop file's name, its
# Icon= key and Exec= launcher all use the launcher's name.
function(zr_install_desktop_program)
  cmake_parse_arguments(ARG "" "TARGET;DESKTOP_FILE;ICON" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_DESKTOP_FILE OR NOT ARG_ICON)
    message(FATAL_ERROR "zr_install_desktop_program needs TARGET, DESKTOP_FILE and ICON")
  endif()
  zr_launcher_name(${ARG_TARGET} launcher)
  get_target_property(file_name ${ARG_TARGET} OUTPUT_NAME)
  install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION ${ZR_INSTALL_PROGRAMDIR})

  # A relative link, so that the tree works under DESTDIR and when moved.
  file(RELATIVE_PATH link_target "${CMAKE_INSTALL_FULL_BINDIR}" "${ZR_INSTALL_FULL_PROGRAMDIR}/${file_name}")
  set(link "${CMAKE_BINARY_DIR}/launchers/${launcher}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/launchers")
  file(CREATE_LINK "${link_target}" "${link}" SYMBOLIC)
  install(FILES "${link}" DESTINATION ${CMAKE_INSTALL_BINDIR})

  install(FILES "${ARG_DESKTOP_FILE}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${launcher}.desktop)
  install(FILES "${ARG_ICON}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${launcher}.svg)
  if(EXISTS "${ZR_PACKAGING_DIR}/man/${launcher}.1")
    zr_install_gzipped("${ZR_PACKAGING_DIR}/man/${launcher}.1" ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# The USB product names of the older phone that the phone search accepts
# (upgrader/device/LegacyPhones.h; the rule's test checks that they agree).
set(ZR_LEGACY_PRODUCT_NAMES "DVRA_GLOBAL USB Modem" "Dvra Mobile USB Modem" "Dvra ZL_4100 USB Modem"
    "Astrova ZR USB Modem" "Astrova ZL-4100 USB Modem")

# Writes the package's udev rule into the build tree; `out` is its path.
function(zr_udev_rules_file out)
  string(TOLOWER "${ZR_USB_VENDOR_ID}" vendor)  # sysfs spells ids in lower case
  string(REPLACE "," ";" products "${ZR_USB_PRODUCT_IDS}")
  set(on_tty "ACTION!=\"remove\", SUBSYSTEM==\"tty\", SUBSYSTEMS==\"usb\"")
  set(access "ENV{ID_MM_DEVICE_IGNORE}=\"1\", TAG+=\"uaccess\"")
  set(ZR_ADAPTER_RULES "")
  foreach(product IN LISTS products)
    string(STRIP "${product}" product)
    string(TOLOWER "${product}" product)
    set(ids "ATTRS{idVendor}==\"${vendor}\", ATTRS{idProduct}==\"${product}\"")
    string(APPEND ZR_ADAPTER_RULES "${on_tty}, ${ids}, ${access}\n")
    string(APPEND ZR_ADAPTER_RULES
      "ACTION!=\"remove\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ${ids}, ATTR{latency_timer}=\"1\"\n")
  endforeach()
  set(ZR_LEGACY_RULES "")
  foreach(name IN LISTS ZR_LEGACY_PRODUCT_NAMES)
    string(APPEND ZR_LEGACY_RULES "${on_tty}, ATTRS{product}==\"${name}*\", ${access}\n")
  endforeach()
  string(STRIP "${ZR_ADAPTER_RULES}" ZR_ADAPTER_RULES)
  string(STRIP "${ZR_LEGACY_RULES}" ZR_LEGACY_RULES)
  set(file ${CMAKE_BINARY_DIR}/packaging/60-${ZR_PACKAGE_NAME}.rules)
  configure_file(${ZR_PACKAGING_DIR}/60-zr-tools.rules.in ${file} @ONLY)
  set(${out} ${file} PARENT_SCOPE)
endfunction()

# Rules for the targets built by the components.
function(zr_add_install_rules)
  install(TARGETS zrtool zr-phonesim zr-mkimage RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS ModemLink
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT library)
  # The development link and the library's one header (the listener, the
  # calls, the kinds and results), for programs built against it. Our own
  # programs' setup (modemlink/ChannelSetup.h, with the message loop and the
  # serial layer) is not installed; the install test checks that the header
  # stands alone.
  install(TARGETS ModemLink
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY COMPONENT development)
  install(FILES ${PROJECT_SOURCE_DIR}/modemlink/ModemLink.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/modemlink COMPONENT development)
  get_target_property(modemlink_version ModemLink VERSION)
  configure_file(${ZR_PACKAGING_DIR}/modemlink.pc.in ${CMAKE_BINARY_DIR}/packaging/modemlink.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/modemlink.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

  zr_install_desktop_program(TARGET zr_upgrader_program
    DESKTOP_FILE ${ZR_PACKAGING_DIR}/astrova-zr-max-upgrader.desktop
    ICON ${PROJECT_SOURCE_DIR}/upgrader/ui/pictures/upgrader-icon.svg)
  # The firmware image type the upgrader's menu entry opens.
  install(FILES ${ZR_PACKAGING_DIR}/zr-tools-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ${ZR_PACKAGE_NAME}.xml)

  foreach(page zrtool zr-phonesim zr-mkimage)
    zr_install_gzipped(${ZR_PACKAGING_DIR}/man/${page}.1 ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${ZR_PACKAGING_DIR}/bash-completion/zrtool
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

  # Device access, ModemManager and the adapter's latency: the devices the
  # port search takes.
  zr_udev_rules_file(rules_file)
  install(FILES ${rules_file} DESTINATION lib/udev/rules.d)
endfunction()
