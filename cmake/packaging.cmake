# The install tree (`cmake --install`): the shell and the API service in bin/, the
# resource directory, the desktop entry, the icons, the manual pages, and the
# copyright and changelog that Debian asks of every package. CPack makes two packages
# of it: a Debian package for a first install under /usr, and the update package, a
# gzip-compressed tar archive of the tree itself, which the in-app updater unpacks
# over a per-user install.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zorvanta-online.desktop DESTINATION share/applications)
# The mark that lets the in-app updater replace the tree (framework/plugins/updater/
# install_tree.hpp): in the update archive and in a first install into a folder of
# its own. A staged install (DESTDIR, as for the Debian package) and a shared prefix
# get none, since the updater would replace everything in them.
install(CODE [[
  cmake_policy(PUSH)
  cmake_policy(VERSION 3.25)
  set(shared_prefixes "" /usr /usr/local "$ENV{HOME}" "$ENV{HOME}/.local")
  list(TRANSFORM shared_prefixes REPLACE "/+$" "")
  string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
  if(NOT "$ENV{DESTDIR}" STREQUAL "" OR prefix IN_LIST shared_prefixes)
    message(STATUS "No install-tree mark in ${CMAKE_INSTALL_PREFIX}: the in-app updater will not replace it")
  else()
    file(WRITE "${prefix}/.install-tree" "Zorvanta Online's install tree: the in-app updater replaces this folder whole.\n")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${prefix}/.install-tree")
  endif()
  cmake_policy(POP)
]])
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/config/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
          RENAME zorvanta-online.png)
endforeach()

set(CPACK_PACKAGE_NAME zelv-desktop)
set(CPACK_PACKAGE_VENDOR "Zorvanta")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Zorvanta Online desktop shell")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/packaging/description)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# Both packages ship the programs without their symbols; the build tree keeps them.
set(CPACK_STRIP_FILES ON)
set(zelv_package_contact "Zorvanta <support@zorvanta-online.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${zelv_package_contact}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# tar and gzip, which the in-app updater runs, are essential: every Debian system has them.
# libcurl only recommends the CA bundle it checks every HTTPS peer against (the updater's
# and Google's), so an install without recommends could reach none of them.
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${ZELV_POSTGRESQL_PACKAGES} xdg-utils ca-certificates)

# The changelog and the manual pages are compressed as Debian's policy says (gzip -9n:
# no name or time in the header).
set(doc_files ${PROJECT_BINARY_DIR}/packaging)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${doc_files}/copyright @ONLY)
set(compressed "")
foreach(file IN ITEMS changelog zorvanta-online.1 zelv-api.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${file}.in ${doc_files}/${file} @ONLY)
  add_custom_command(
    OUTPUT ${doc_files}/${file}.gz
    COMMAND gzip -9nkf ${doc_files}/${file}
    DEPENDS ${doc_files}/${file}
    COMMENT "Compressing packaging/${file}")
  list(APPEND compressed ${doc_files}/${file}.gz)
endforeach()
add_custom_target(zelv_package_docs ALL DEPENDS ${compressed})
install(FILES ${doc_files}/copyright ${doc_files}/changelog.gz DESTINATION share/doc/${CPACK_PACKAGE_NAME})
install(FILES ${doc_files}/zorvanta-online.1.gz ${doc_files}/zelv-api.1.gz DESTINATION share/man/man1)

# Per generator: the Debian package installs under /usr, the update archive holds the
# tree relative to its root.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_generators.cmake)
include(CPack)
