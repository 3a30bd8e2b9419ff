# What a Linux install holds, and the Debian package made of it (cpack -G DEB).
# The application ID names the desktop entry, the metainfo and the icon alike.

install(TARGETS varnock varnock-devserver RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

set(desktop "${CMAKE_CURRENT_BINARY_DIR}/${VARNOCK_APP_ID}.desktop")
set(metainfo "${CMAKE_CURRENT_BINARY_DIR}/${VARNOCK_APP_ID}.metainfo.xml")
configure_file(varnock.desktop.in "${desktop}" @ONLY)
configure_file(varnock.metainfo.xml.in "${metainfo}" @ONLY)
install(FILES "${desktop}" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

foreach(size 16 24 32 48 64 128 256)
    install(FILES "icons/varnock-${size}.png"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps"
        RENAME "${VARNOCK_APP_ID}.png")
endforeach()
install(FILES icons/varnock.svg
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps"
    RENAME "${VARNOCK_APP_ID}.svg")

# Debian keeps a package's licence as its copyright file.
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/varnock" RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnock)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Varnock authors")
set(CPACK_PACKAGE_CONTACT "The Varnock authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Varnock authors")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# varnock-devserver serves Debian's jQuery to the pages it makes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libjs-jquery)
# CPack puts the summary above this as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Varnock relates many terms to attributes, or unrelates them, on an Ostrane
server in one go. You log in to the server in Varnock's browser pane, paste
term ID and attribute ID pairs, one a line, and press one button: the page you
are logged in to sends one request per line, with your own login.
.
varnock-devserver is a small stand-in for an Ostrane server, for trying
Varnock out on this machine.")
include(CPack)
