# The application's identity and package information, written once here.
# The program's compiled-in package information (murvo/package_info.h), the
# desktop entry, the AppStream metainfo, the manual page and the Debian
# package are all generated from these values, so that the desktop, the
# package manager and the program itself never disagree.
#
# The version is the project's (project() in the top-level CMakeLists.txt);
# the description is the project's DESCRIPTION.

set(MURVO_PRODUCT_NAME "Murvo")
string(TOLOWER "${MURVO_PRODUCT_NAME}" MURVO_PACKAGE_NAME)
# Reverse-domain application identifier: the per-user folders, the
# single-instance name on the session bus, the window's class, and the stem
# of every desktop file name (the desktop entry is "<identifier>.desktop").
set(MURVO_APP_ID "orvi.murvo.desktop")
set(MURVO_AUTHORS "Orvi")
set(MURVO_DESCRIPTION "${PROJECT_DESCRIPTION}")
# One line for menus, software centres and the package's synopsis.
set(MURVO_SUMMARY "Desktop app for Orvi team messaging")
set(MURVO_GENERIC_NAME "Team Messaging")
# The long description, one paragraph.
set(MURVO_LONG_DESCRIPTION
    "Murvo opens the Orvi team-messaging service in a window of its own. New messages arrive as desktop notifications, the number of unread messages shows on the launcher, downloads go straight to the Downloads folder, and a tray icon keeps Murvo at hand when its window is closed. Only one Murvo runs per session, and its window comes back at the size and place it had.")
set(MURVO_RELEASE_DATE "2026-12-21")
set(MURVO_HOMEPAGE "https://${SERVICE_DOMAIN}/")
set(MURVO_LICENSE "LicenseRef-proprietary")
set(MURVO_PACKAGE_MAINTAINER "${MURVO_AUTHORS} <packages@${SERVICE_DOMAIN}>" CACHE STRING
    "Maintainer field of the Debian package")

# Every value lands in C++ string literals, XML and desktop-entry values
# unescaped, so none may carry characters that mean something there.
foreach(name IN ITEMS MURVO_PRODUCT_NAME MURVO_APP_ID MURVO_AUTHORS MURVO_DESCRIPTION MURVO_SUMMARY
                      MURVO_GENERIC_NAME MURVO_LONG_DESCRIPTION MURVO_PACKAGE_MAINTAINER)
    if("${${name}}" MATCHES "[\"\\\\&;]" OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "${name} must be non-empty text without quotes, backslashes, & or ;")
    endif()
endforeach()
if(NOT MURVO_APP_ID MATCHES "^[a-z][a-z0-9]*(\\.[a-z][a-z0-9_]*)+$")
    message(FATAL_ERROR "MURVO_APP_ID must be a reverse-domain name, got \"${MURVO_APP_ID}\"")
endif()
if(NOT MURVO_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    message(FATAL_ERROR "MURVO_RELEASE_DATE must be YYYY-MM-DD, got \"${MURVO_RELEASE_DATE}\"")
endif()

include(GNUInstallDirs)
# The web-process extension is the program's private module: it lives in a
# folder of the program's own under the library folder, whose absolute path
# the program is built with (installing with another prefix than the one
# configured leaves a program that cannot find it).
set(MURVO_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/${MURVO_PACKAGE_NAME}")
set(MURVO_INSTALL_WEB_EXTENSIONS_DIR "${MURVO_INSTALL_PRIVATE_LIBDIR}/web-extensions")
set(MURVO_INSTALLED_WEB_EXTENSIONS_DIR "${CMAKE_INSTALL_PREFIX}/${MURVO_INSTALL_WEB_EXTENSIONS_DIR}")
# Folders the install makes are world-readable, as packages expect.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file("${CMAKE_CURRENT_LIST_DIR}/package_info.h.in"
               "${MURVO_GENERATED_INCLUDE_DIR}/murvo/package_info.h" @ONLY)
