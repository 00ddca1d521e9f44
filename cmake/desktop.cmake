# What a desktop needs to show both programs: their entries and icons, the AppStream
# metadata that software centres read, and the manual pages of all three programs (the
# fit command has no window, so no entry). All of it is installed whether or not the
# trail program is built in this tree.

set(LUMENTRACE_APP_ID "io.github.lumentrace.Lumentrace")
# No licence has been chosen for the program yet; AppStream's term for that.
set(LUMENTRACE_LICENSE "LicenseRef-proprietary")
set(LUMENTRACE_SCREENSHOT_URL
    "https://raw.githubusercontent.com/lumentrace/lumentrace/main/docs")

install(FILES app/lumentrace.desktop app/lumentrace-trail.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Drawn by tools/make_icons.cpp in every hicolor size from 16 to 256 pixels.
install(DIRECTORY app/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "*.png")

configure_file(app/lumentrace.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/share/${LUMENTRACE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/share/${LUMENTRACE_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages, compressed without a time stamp so that the package is reproducible.
set(manuals)
foreach(page lumentrace lumentrace-trail lumentrace-fit)
  configure_file(docs/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
                     COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/man/${page}.1
                     DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
                     COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND manuals ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(lumentrace_manuals ALL DEPENDS ${manuals})
install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
