# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# The manual pages. Every NAME.SECTION.in in a top-level folder of the tree
# (cli/quarn.1.in, ...) is a page template: the build fills in its words
# (@PROJECT_VERSION@, @QUARN_RELEASE_DATE@, the install directories below),
# writes the page to the same place in the build tree (build/cli/quarn.1)
# and installs it to MANDIR/manSECTION. A plain NAME.SECTION is installed
# as it is. A new page needs no rule of its own; the command's folder counts
# only when the command is built. The pages made are listed in
# manual-pages.txt of the build tree, for cmake/manual_lint.sh.

# A path of this tree's install, absolute, as roff writes it: a dash is \-,
# so that a path copied from the page works, and \% keeps it from being
# hyphenated.
function(quarn_man_path variable path)
  if(NOT IS_ABSOLUTE "${path}")
    set(path "${CMAKE_INSTALL_PREFIX}/${path}")
  endif()
  string(REPLACE "-" "\\-" path "${path}")
  set(${variable} "\\%${path}" PARENT_SCOPE)
endfunction()
quarn_man_path(QUARN_MAN_PLUGIN_DIR "${QUARN_INSTALL_PLUGIN_DIR}")
quarn_man_path(QUARN_MAN_OLD_PLUGIN_DIR "${QUARN_OLD_INSTALL_PLUGIN_DIR}")
quarn_man_path(QUARN_MAN_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
quarn_man_path(QUARN_MAN_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
quarn_man_path(QUARN_MAN_DOCDIR "${CMAKE_INSTALL_FULL_DOCDIR}")
if(QUARN_COMPLETION_DIR)
  quarn_man_path(QUARN_MAN_COMPLETION_DIR "${QUARN_COMPLETION_DIR}")
endif()
string(REPLACE "-" "\\-" QUARN_MAN_BUG_URL "\\%${QUARN_BUG_URL}")

file(GLOB QUARN_MANUAL_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/*/*.[1-9].in ${PROJECT_SOURCE_DIR}/*/*.[1-9])
set(QUARN_MANUAL_PAGES "")
foreach(source IN LISTS QUARN_MANUAL_SOURCES)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
  # Build trees inside the source tree are no part of it.
  string(FIND "${source}" "${CMAKE_BINARY_DIR}/" in_build_tree)
  if(relative MATCHES "^(build|obj-|out/)" OR in_build_tree EQUAL 0)
    continue()
  endif()
  if(relative MATCHES "^cli/" AND NOT QUARN_BUILD_COMMAND)
    continue()
  endif()
  string(REGEX REPLACE "\\.in$" "" page "${relative}")
  string(REGEX REPLACE "^.*\\.([1-9])$" "\\1" section "${page}")
  if(source MATCHES "\\.in$")
    configure_file(${source} ${CMAKE_BINARY_DIR}/${page} @ONLY)
    set(made ${CMAKE_BINARY_DIR}/${page})
  else()
    set(made ${source})
  endif()
  install(FILES ${made} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND QUARN_MANUAL_PAGES ${made})
endforeach()
list(JOIN QUARN_MANUAL_PAGES "\n" QUARN_MANUAL_LIST)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/manual-pages.txt CONTENT "${QUARN_MANUAL_LIST}\n")
