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

# The Debian changelog and the manual pages, on the systems that read them.
if(UNIX)
    # Dated by the release, not by the build, so that two builds give the same files.
    execute_process(COMMAND date -u -d "${VARNOCK_RELEASE_DATE}" +%s
        OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND date -u -R -d "@${release_epoch}"
        OUTPUT_VARIABLE VARNOCK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)

    # The Debian changelog of this native package: one entry, the project's version.
    set(changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog")
    configure_file(changelog.in "${changelog}" @ONLY)

    # The manual pages, each from its scdoc source.
    find_program(VARNOCK_SCDOC scdoc)
    if(NOT VARNOCK_SCDOC)
        message(FATAL_ERROR "scdoc not found: the manual pages need it (scripts/setup installs it).")
    endif()
    set(man_pages)
    foreach(source IN ITEMS "${CMAKE_CURRENT_SOURCE_DIR}/varnock.1.scd"
                            "${PROJECT_SOURCE_DIR}/devserver/varnock-devserver.1.scd")
        get_filename_component(page "${source}" NAME_WLE)
        set(out "${CMAKE_CURRENT_BINARY_DIR}/${page}")
        add_custom_command(OUTPUT "${out}"
            COMMAND "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${release_epoch}"
                    sh -c "\"$1\" <\"$2\" >\"$3\"" scdoc "${VARNOCK_SCDOC}" "${source}" "${out}"
            DEPENDS "${source}"
            COMMENT "Manual page ${page}"
            VERBATIM)
        list(APPEND man_pages "${out}")
    endforeach()

    # Debian compresses both with gzip -9, without a name or time in the header.
    set(compressed)
    foreach(file IN LISTS man_pages changelog)
        add_custom_command(OUTPUT "${file}.gz"
            COMMAND gzip -9nkf "${file}"
            DEPENDS "${file}"
            VERBATIM)
        list(APPEND compressed "${file}.gz")
    endforeach()
    add_custom_target(varnock_docs ALL DEPENDS ${compressed})
    list(TRANSFORM man_pages APPEND .gz)
    install(FILES ${man_pages} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES "${changelog}.gz" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/varnock")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnock)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Varnock authors")
set(CPACK_PACKAGE_CONTACT "${VARNOCK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES TRUE)
# What dh_strip also drops: the compilers' version strings.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/strip-comments.cmake")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNOCK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# varnock-devserver serves Debian's jQuery to the pages it makes. varnock uses Qt's private
# Gui headers (ui/), whose ABI holds for one Qt release only: as Debian's own packages that
# use them, it depends on the virtual package that the Qt it was built with provides,
# qt6-base-private-abi from Qt 6.6 on and qt6-base-abi before (Debian 12); the package tests
# check for the same.
if(Qt6Gui_VERSION VERSION_LESS 6.6)
    set(VARNOCK_QT_PRIVATE_ABI "qt6-base-abi (= ${Qt6Gui_VERSION})")
else()
    set(VARNOCK_QT_PRIVATE_ABI "qt6-base-private-abi (= ${Qt6Gui_VERSION})")
endif()
set(VARNOCK_QT_PRIVATE_ABI "${VARNOCK_QT_PRIVATE_ABI}" PARENT_SCOPE)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libjs-jquery, ${VARNOCK_QT_PRIVATE_ABI}")
# CPack puts the summary above this as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Varnock relates many terms to attributes, or unrelates them, on an Ostrane
server in one go. You log in to the server in Varnock's browser pane, paste
term ID and attribute ID pairs, one a line, and press one button: the page you
are logged in to sends one request per line, with your own login.
.
varnock-devserver is a small stand-in for an Ostrane server, for trying
Varnock out on this machine.")
include(CPack)
