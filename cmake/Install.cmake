# What `cmake --install` puts where, and the Debian package built from it with CPack. The program
# folder keeps its shape (the panel finds its service, skin, demo disc and remote library beside
# its own file through /proc/self/exe), so the command on the path is a link into it.
include(GNUInstallDirs)

set(SPINDLE_INSTALL_PROGRAM_DIR lib/spindle CACHE STRING
    "The program folder, relative to the installation prefix")
set(SPINDLE_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/spindle)

install(TARGETS spindle spindle-cdd spindle-osd RUNTIME DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
if(TARGET KvxRmt32)
  install(TARGETS KvxRmt32 LIBRARY DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
endif()
# Only what the build draws there: a settings file left in the build's program folder by a run
# from the build folder is the developer's, not the package's.
install(FILES ${SPINDLE_BIN_DIR}/Spindle.BRC DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${SPINDLE_BIN_DIR}/Spindle DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
install(FILES ${SPINDLE_BIN_DIR}/demo/demo.cue ${SPINDLE_BIN_DIR}/demo/demo.bin
        DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR}/demo)

file(RELATIVE_PATH spindle_link_target ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${SPINDLE_INSTALL_PROGRAM_DIR}/spindle)
# The installed tree's own folders: the prefix given at install time (cmake --install --prefix,
# or CPack's /usr), not the one configured.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${spindle_link_target}\" \"\${root}/${CMAKE_INSTALL_BINDIR}/spindle\" SYMBOLIC)
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(SPINDLE_PROGRAM_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${SPINDLE_INSTALL_PROGRAM_DIR}\")
  set(SPINDLE_DOC_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${SPINDLE_INSTALL_DOC_DIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/docs/spindle.1.in\"
                 \"\${root}/${CMAKE_INSTALL_MANDIR}/man1/spindle.1\" @ONLY)
")

install(FILES ${CMAKE_SOURCE_DIR}/data/${SPINDLE_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
configure_file(${CMAKE_SOURCE_DIR}/data/${SPINDLE_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/${SPINDLE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${SPINDLE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(DIRECTORY ${SPINDLE_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/skin-format.md
              ${CMAKE_SOURCE_DIR}/docs/remote-keys.md ${CMAKE_SOURCE_DIR}/docs/panel.png
        DESTINATION ${SPINDLE_INSTALL_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME spindle)
set(CPACK_PACKAGE_VENDOR Quorva)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "skinnable front panel for playing audio CDs")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Quorva Spindle shows one borderless window whose whole face comes from a skin, and plays\n"
       "audio CDs (or CD images, or its built-in demo disc) with full transport control, the\n"
       "sound card's volume and mute, the drive's tray, remote controls and media keys.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorva <spindle@quorva.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://spindle.quorva.example/)
# The libraries the programs link come from dpkg-shlibdeps; Qt's platform plugins are loaded at
# run time, so the Wayland one is named: with it the panel runs natively on Wayland desktops.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded only when a title lookup runs, so the library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-wayland, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins")
include(CPack)
