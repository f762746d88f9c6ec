# The Debian package, built by CPack from what cmake/Install.cmake installs
# (tools/package.sh drives it). Runtime dependencies come from dpkg-shlibdeps.
set(QUORVEL_PACKAGE_MAINTAINER "The Quorvel developers <quorvel@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(QUORVEL_PACKAGE_RELEASE "1" CACHE STRING "Debian revision of the package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "The Quorvel developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for an online journal service")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvel writes journal (blog) entries offline, with bold, italic and
underlined text, a picture and the music playing now, keeps them on disk and
publishes them when you like. A periodic check tells about new comments, new
letters of the service's internal mail and friends' new entries.

Quorvel is also a small mail client for that internal mail, keeps the friend
list in step with the server and serves several users of one installation.
The package also holds quorvel-cli, the same client for a terminal.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORVEL_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORVEL_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Named as well as found by shlibdeps: the passwords go to the desktop keyring
# through it, and a package built without shlibdeps must still pull it in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt's own texts of the window (context menus, dialog buttons, the file dialog) in
# Russian; without them the window mixes English into its Russian. The dictionaries
# of spell checking (libnuspell itself comes through the shared-library dependencies).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, hunspell-ru, hunspell-en-us")

# Debian's changelog, only in the package: a component that a plain
# `cmake --install` leaves out and CPack installs on top of everything else.
set(_deb_version "${PROJECT_VERSION}-${QUORVEL_PACKAGE_RELEASE}")
string(TIMESTAMP _deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC) # honours SOURCE_DATE_EPOCH
set(_changelog ${PROJECT_BINARY_DIR}/package/changelog.Debian)
file(WRITE ${_changelog}.tmp
     "quorvel (${_deb_version}) unstable; urgency=medium\n\n"
     "  * Quorvel ${PROJECT_VERSION}.\n\n"
     " -- ${QUORVEL_PACKAGE_MAINTAINER}  ${_deb_date}\n")
configure_file(${_changelog}.tmp ${_changelog} COPYONLY)
if(QUORVEL_GZIP)
    quorvel_gzip(${_changelog})
    add_custom_target(quorvel_debian_changelog ALL DEPENDS ${_changelog}.gz)
    install(FILES ${_changelog}.gz DESTINATION ${QUORVEL_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()
# The package is not uploaded to Debian's archive, so there is no bug that asks for it.
file(WRITE ${PROJECT_BINARY_DIR}/package/lintian-overrides.tmp
     "# Built outside Debian's archive: no request-for-package bug to close.\n"
     "quorvel: initial-upload-closes-no-bugs\n")
configure_file(${PROJECT_BINARY_DIR}/package/lintian-overrides.tmp ${PROJECT_BINARY_DIR}/package/quorvel COPYONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/quorvel DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        COMPONENT debian EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};Quorvel;ALL;/" "${PROJECT_BINARY_DIR};Quorvel;debian;/")

include(CPack)
