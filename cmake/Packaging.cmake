# SPDX-License-Identifier: GPL-3.0-or-later
# cpack -G DEB: the Debian package of the programs, the desktop data and the
# manual. Depends come from dpkg-shlibdeps; the licence and the changelog lie
# under /usr/share/doc/zettrix (data/CMakeLists.txt).
set(CPACK_PACKAGE_NAME zettrix)
set(CPACK_PACKAGE_VENDOR "The Zettrix developers")
set(CPACK_PACKAGE_CONTACT "${ZT_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "note manager with a tree of pages, texts and files")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zettrix.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The notifications and the keyring are reached over D-Bus; the help and
# opening files go through the desktop's tools.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-writer-nogui, postgresql")
# The long description; CPack puts the summary above it as the synopsis and
# indents each line (an empty line becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Zettrix keeps notes in one document: a tree of pages, each with a
formatted text (lists, tables, pictures, links to other pages) and
attached files. It keeps a version history of every save, encrypts with a
password, key file or smart card, reminds of dates with desktop
notifications and mail, prints, and exports a website, zip archives,
folders or text files.

The package holds the desktop program zettrix, the command-line tool ztd,
the document server zettrix-server for teams, and the German manual.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
