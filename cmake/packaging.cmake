# The Debian package, made by CPack from what `cmake --install` puts in place:
#   cpack -G DEB   in a Release build gives lumentrace_<version>_<arch>.deb.
# scripts/package builds it and scripts/check-package checks it.

set(LUMENTRACE_MAINTAINER "Lumentrace developers <lumentrace@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

# Debian's documentation files: a changelog (this is a native package, its version has no
# Debian revision) and the copyright notice, both named after the package.
set(debian_doc ${CMAKE_INSTALL_DATADIR}/doc/lumentrace)
execute_process(COMMAND date -u -R -d "${LUMENTRACE_RELEASE_DATE} 12:00"
                OUTPUT_VARIABLE LUMENTRACE_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_failed)
if(date_failed)
  message(FATAL_ERROR "LUMENTRACE_RELEASE_DATE is not a date: ${LUMENTRACE_RELEASE_DATE}")
endif()
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
                   COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/debian/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
                   COMMENT "Compressing the Debian changelog")
add_custom_target(lumentrace_debian_doc ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.gz ${CMAKE_BINARY_DIR}/debian/copyright
        DESTINATION ${debian_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumentrace)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumentrace developers")
set(CPACK_PACKAGE_CONTACT "${LUMENTRACE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories as Debian wants them whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # lumentrace_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LUMENTRACE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt 6, cfitsio, libzip, pugixml and the C++ runtime are found from the binaries. The window's letters come
# from DejaVu Sans in place of the letterless OpenSymbol, its narrowed captions and italics
# from DejaVu Sans Condensed and Oblique (fonts-dejavu-extra), and Qt opens no window on
# X11 or Wayland without its platform plugins, which Qt's own packages only recommend.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-opensymbol, fonts-dejavu-core, fonts-dejavu-extra, qt6-qpa-plugins")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "timing of asteroid occultations from drift-scan images")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Lumentrace times asteroid occultations recorded by the drift-scan method:
with the telescope's drive off, a star draws a trail across the CCD image
during one long exposure, and an asteroid passing in front of it leaves a
gap in the trail.

The trail picker (lumentrace-trail) finds the trail on a FITS image,
extracts its brightness profile by optimal or aperture photometry and reads
the exposure times from the header. The main window (lumentrace) shows the
profile as a zoomable plot; four clicks mark the trail start, the
disappearance, the reappearance and the trail end, and it gives the UTC
times of the events, the duration, their uncertainties and a CSV report.
.
The fit command (lumentrace-fit) times the event in one or many profiles
by a model fit: the four edges by maximum likelihood with intervals at
68.3, 95 and 99.7 %, the event times, the false-alarm probability, and a
figure for the observer's report.")

include(CPack)
