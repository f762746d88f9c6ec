# What `cmake --install` puts on a Linux desktop: the two programs, the desktop
# entry with its icons and AppStream metadata, the manual pages and the copyright.
include(GNUInstallDirs)

# The desktop id: the name of the desktop entry, the metainfo id and the icon
# name. The window announces the same id (setDesktopFileName in src/app/main.cpp),
# so that docks and Wayland compositors find its entry and icon.
set(QUORVEL_APP_ID "io.github.quorvel.Quorvel")
set(QUORVEL_HOMEPAGE_URL "https://github.com/quorvel/quorvel" CACHE STRING "The project's home page")
set(QUORVEL_SCREENSHOT_URL "https://raw.githubusercontent.com/quorvel/quorvel/main/docs"
    CACHE STRING "Where the AppStream screenshots (docs/*.png) are published")
# Debian and most distributions name the folder after the package, not the project.
set(QUORVEL_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel")
set(QUORVEL_ICON_SIZES 16 22 24 32 48 64 128 256)
# Folders made by the installation get the usual modes whatever the builder's umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(_desktop ${PROJECT_SOURCE_DIR}/resources/desktop)
set(_generated ${PROJECT_BINARY_DIR}/install)

foreach(_program quorvel quorvel-cli)
    if(TARGET ${_program})
        install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()

# The desktop entry, icons and metadata describe the window; a build without it
# installs only the terminal program.
if(TARGET quorvel)
    install(FILES ${_desktop}/${QUORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${_desktop}/${QUORVEL_APP_ID}.metainfo.xml.in ${_generated}/${QUORVEL_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${_generated}/${QUORVEL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    # The PNGs are drawn by the program's own icon code (tools/render-icons.sh);
    # ui_icons_test keeps them equal to what the window shows.
    foreach(_size ${QUORVEL_ICON_SIZES})
        install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/${_size}x${_size}/apps/quorvel.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
                RENAME ${QUORVEL_APP_ID}.png)
    endforeach()
    # Written by hand after the same drawing; ui_icons_test compares the two.
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/hicolor/scalable/apps/quorvel.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
            RENAME ${QUORVEL_APP_ID}.svg)
endif()

# Manual pages, with this build's version and default service, compressed as
# Debian policy asks (man reads either form).
find_program(QUORVEL_GZIP gzip)

# A rule that makes file.gz from file at build time; -n keeps the name and time
# out of it, so the same input gives the same bytes.
function(quorvel_gzip file)
    add_custom_command(OUTPUT ${file}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${file} ${file}.tmp
                       COMMAND ${QUORVEL_GZIP} -9nf ${file}.tmp
                       COMMAND ${CMAKE_COMMAND} -E rename ${file}.tmp.gz ${file}.gz
                       DEPENDS ${file}
                       VERBATIM)
endfunction()

set(_manpages "")
foreach(_program quorvel quorvel-cli)
    if(NOT TARGET ${_program})
        continue()
    endif()
    set(_page ${_generated}/man/${_program}.1)
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${_program}.1.in ${_page} @ONLY)
    if(QUORVEL_GZIP)
        quorvel_gzip(${_page})
        list(APPEND _manpages ${_page}.gz)
    else()
        list(APPEND _manpages ${_page})
    endif()
endforeach()
if(_manpages)
    add_custom_target(quorvel_manpages ALL DEPENDS ${_manpages})
    install(FILES ${_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The copyright in Debian's machine-readable form, made from LICENSE so the two
# never differ. MIT is called "Expat" there.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _license)
string(REGEX REPLACE "^.*Copyright \\(c\\) ([^\n]*)\n\n" "" _license_text "${_license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${_license}")
set(_copyright_holder "${CMAKE_MATCH_1}")
string(STRIP "${_license_text}" _license_text)
string(REGEX REPLACE "\n\n" "\n.\n" _license_text "${_license_text}")
string(REGEX REPLACE "\n" "\n " _license_text " ${_license_text}")
file(WRITE ${_generated}/copyright.tmp
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: Quorvel\n"
     "Source: ${QUORVEL_HOMEPAGE_URL}\n"
     "\n"
     "Files: *\n"
     "Copyright: ${_copyright_holder}\n"
     "License: Expat\n"
     "${_license_text}\n")
configure_file(${_generated}/copyright.tmp ${_generated}/copyright COPYONLY)
install(FILES ${_generated}/copyright DESTINATION ${QUORVEL_INSTALL_DOCDIR})
