# What `cmake --install` puts where (the Debian package built from it: Package.cmake). The program
# folder keeps its shape (the panel finds its service, skin, demo disc and remote library beside
# its own file through /proc/self/exe), so the commands on the path are links into it.
include(GNUInstallDirs)

set(SPINDLE_INSTALL_PROGRAM_DIR lib/spindle CACHE STRING
    "The program folder, relative to the installation prefix")
set(SPINDLE_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/spindle)

install(TARGETS spindle spindle-cdd spindle-osd RUNTIME DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
install(TARGETS spindle-panel LIBRARY DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
if(TARGET KvxRmt32)
  install(TARGETS KvxRmt32 LIBRARY DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
endif()
# Only what the build draws there: a settings file left in the build's program folder by a run
# from the build folder is the developer's, not the package's.
install(FILES ${SPINDLE_BIN_DIR}/Spindle.BRC DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${SPINDLE_BIN_DIR}/Spindle DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR})
install(FILES ${SPINDLE_BIN_DIR}/demo/demo.cue ${SPINDLE_BIN_DIR}/demo/demo.bin
        DESTINATION ${SPINDLE_INSTALL_PROGRAM_DIR}/demo)

file(RELATIVE_PATH spindle_link_folder ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${SPINDLE_INSTALL_PROGRAM_DIR})
# The installed tree's own folders: the prefix given at install time (cmake --install --prefix,
# or CPack's /usr), not the one configured. The manual page goes in compressed, as man reads it
# and as a package must ship it; the on-screen display shares the panel's page.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
  foreach(program spindle spindle-osd)
    file(CREATE_LINK \"${spindle_link_folder}/\${program}\" \"\${root}/${CMAKE_INSTALL_BINDIR}/\${program}\"
         SYMBOLIC)
  endforeach()
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(SPINDLE_APP_ID \"${SPINDLE_APP_ID}\")
  set(SPINDLE_PROGRAM_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${SPINDLE_INSTALL_PROGRAM_DIR}\")
  set(SPINDLE_DOC_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${SPINDLE_INSTALL_DOC_DIR}\")
  set(man \"\${root}/${CMAKE_INSTALL_MANDIR}/man1\")
  configure_file(\"${CMAKE_SOURCE_DIR}/docs/spindle.1.in\" \"\${man}/spindle.1\" @ONLY)
  execute_process(COMMAND gzip -9nf \"\${man}/spindle.1\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"could not compress \${man}/spindle.1\")
  endif()
  file(CREATE_LINK spindle.1.gz \"\${man}/spindle-osd.1.gz\" SYMBOLIC)
")
# The on-screen display is offered to start with the session, not forced: its entry is there
# but off until the user turns it on (for a prefix of /usr the system's own /etc).
install(CODE "
  set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
  if(CMAKE_INSTALL_PREFIX STREQUAL /usr)
    set(etc /etc)
  endif()
  file(INSTALL \"${CMAKE_SOURCE_DIR}/data/${SPINDLE_APP_ID}.osd.desktop\"
       DESTINATION \"\${etc}/xdg/autostart\")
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
