# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Binary packages of the install rules, with CPack: a Debian package (DEB)
# and a tar file (TGZ) holding what cmake --install puts in place, the
# licence among it. Made in a release tree configured for the prefix /usr:
#   cmake -S . -B build-pkg -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#     -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF
#   cmake --build build-pkg && (cd build-pkg && cpack)
# The Debian package's dependencies come from dpkg-shlibdeps (dpkg-dev,
# with file), which reads them off the programs and libraries it holds;
# without it they are the C and C++ runtime libraries, named here.
# cmake/package_check.sh makes both, installs the Debian package and runs
# the command of each.
set(QUARN_PACKAGE_CONTACT "The quarn authors" CACHE STRING
  "The Maintainer of the Debian package that cpack makes (a packager's name and address)")

set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VENDOR "The quarn authors")
set(CPACK_PACKAGE_CONTACT "${QUARN_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "NAT rule targets (DNAT, REDIRECT): plug-in, host library and command")
set(CPACK_PACKAGE_DESCRIPTION
  "quarn builds the network-address-translation part of packet-filter rules and shows what a rule stores: the target plug-in libqn_DNAT.so, the host library libquarn.so.${PROJECT_VERSION_MAJOR} that loads it, with its headers, pkg-config and CMake package, and the quarn command with its manual page and bash completion.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR DEB TGZ)
endif()
# The tar file unpacks to one folder; its programs find their libraries
# and plug-ins through their relative RUNPATH wherever it is unpacked.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
find_program(QUARN_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(QUARN_FILE_COMMAND file)
if(QUARN_DPKG_SHLIBDEPS AND QUARN_FILE_COMMAND)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # libquarn.so.12 is in the package itself.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
# A shlibs file, so that packages built against libquarn.so.12 depend on
# this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

include(CPack)
