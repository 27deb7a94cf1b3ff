# The Debian package, built with CPack from what Install.cmake installs: its control data, the
# documents Debian asks of every package (machine-readable copyright, changelog) and the scripts
# that end the program's processes on removal and take root's settings file away on purge. lintian finds no error or warning in it.
set(SPINDLE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# The maintainer's address; by default at the project's own host, so that the project's address
# stays the one setting a packager must give.
string(REGEX REPLACE "^[A-Za-z+.-]+://([^/:]+).*$" "\\1" spindle_host "${SPINDLE_HOMEPAGE}")
set(SPINDLE_MAINTAINER "Quorva <spindle@${spindle_host}>" CACHE STRING
    "The package's maintainer, \"Name <address>\"")

configure_file(${CMAKE_SOURCE_DIR}/data/package/copyright.in ${SPINDLE_PACKAGE_DIR}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/package/changelog.in ${SPINDLE_PACKAGE_DIR}/changelog @ONLY)
install(FILES ${SPINDLE_PACKAGE_DIR}/copyright DESTINATION ${SPINDLE_INSTALL_DOC_DIR})
# Compressed without a time stamp, so that two builds of one version are the same file.
install(CODE "
  set(doc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SPINDLE_INSTALL_DOC_DIR}\")
  file(MAKE_DIRECTORY \"\${doc}\")
  execute_process(COMMAND gzip -9nc \"${SPINDLE_PACKAGE_DIR}/changelog\"
                  OUTPUT_FILE \"\${doc}/changelog.gz\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"could not compress the changelog into \${doc}\")
  endif()
")

# On removal the package ends its own processes (found by their executable) of every user.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(SPINDLE_PROGRAM_FOLDER ${CPACK_PACKAGING_INSTALL_PREFIX}/${SPINDLE_INSTALL_PROGRAM_DIR})
configure_file(${CMAKE_SOURCE_DIR}/data/package/prerm.in ${SPINDLE_PACKAGE_DIR}/prerm @ONLY)
# On purge, the settings file root's panel may have left in the program folder goes too.
configure_file(${CMAKE_SOURCE_DIR}/data/package/postrm.in ${SPINDLE_PACKAGE_DIR}/postrm @ONLY)
# The autostart entry is the one file under /etc: the user's or the administrator's changes to
# it survive an upgrade.
file(WRITE ${SPINDLE_PACKAGE_DIR}/conffiles "/etc/xdg/autostart/${SPINDLE_APP_ID}.osd.desktop\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spindle)
set(CPACK_PACKAGE_VENDOR Quorva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SPINDLE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "skinnable front panel for playing audio CDs")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quorva Spindle shows one borderless window whose whole face comes from a\n"
       "skin, and plays audio CDs (or CD images, or its built-in demo disc) with\n"
       "full transport control, the sound card's volume and mute, the drive's\n"
       "tray, remote controls and media keys.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SPINDLE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SPINDLE_HOMEPAGE}")
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins are loaded at
# run time, so the Wayland one is named: with it the panel runs natively on Wayland desktops.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded only when a title lookup runs, so the library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${SPINDLE_PACKAGE_DIR}/prerm ${SPINDLE_PACKAGE_DIR}/postrm ${SPINDLE_PACKAGE_DIR}/conffiles)
# CPack adds a linker-cache refresh for the private library; this takes it out again.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/PackageScripts.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped programs in the package, their debugging symbols in a package of their own
# (spindle-dbgsym, a .ddeb beside the .deb).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
