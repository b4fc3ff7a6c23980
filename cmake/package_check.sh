#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Makes the packages of cmake/packaging.cmake from this tree (a release
# build for the prefix /usr) and tries them as a user would: the Debian
# package must hold the licence and name its dependencies, install with
# apt-get (as root) and give a quarn on the PATH that lists the targets;
# the tar file, unpacked anywhere, gives a quarn that does the same with no
# environment. The Debian package is removed again afterwards.
#   bash cmake/package_check.sh [WORK_DIR]   (default: a temporary one)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
temporary=
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then apt-get remove -y quarn >/dev/null || true; fi
  if [ -n "$temporary" ]; then rm -rf "$temporary"; fi
}
trap cleanup EXIT
if [ $# -gt 0 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  temporary=$work
fi
work=$(cd "$work" && pwd)
build=$work/build

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DQUARN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" >/dev/null
(cd "$build" && cpack -G "DEB;TGZ" >/dev/null)
deb=$(find "$build" -maxdepth 1 -name 'quarn_*.deb' | head -n 1)
tgz=$(find "$build" -maxdepth 1 -name 'quarn-*.tar.gz' | head -n 1)
[ -n "$deb" ] && [ -n "$tgz" ] || { echo "package check: cpack made no DEB or no TGZ" >&2; exit 1; }

# What the command of a package must say.
expected='DNAT IPv4 revision 0 (20 bytes)
REDIRECT IPv4 revision 0 (20 bytes)
DNAT IPv6 revision 1 (40 bytes)
REDIRECT IPv6 revision 0 (40 bytes)
DNAT IPv4 revision 2 (44 bytes)
DNAT IPv6 revision 2 (44 bytes)'
check_targets() {
  local said
  said=$("$@" --targets)
  if [ "$said" != "$expected" ]; then
    printf 'package check: %s --targets said:\n%s\n' "$*" "$said" >&2
    exit 1
  fi
}

dpkg-deb --info "$deb"
dpkg-deb --contents "$deb" | grep -q ' ./usr/share/doc/quarn/LICENSE$' \
  || { echo "package check: no /usr/share/doc/quarn/LICENSE in $deb" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q 'libc6' \
  || { echo "package check: $deb names no dependency on the C library" >&2; exit 1; }

if dpkg-query -W -f '${Status}' quarn 2>/dev/null | grep -q 'ok installed'; then
  echo "package check: a quarn package is installed already; the Debian package is not tried" >&2
  exit 1
fi
installed=1
apt-get install -y --no-install-recommends "$deb" >/dev/null
check_targets env -i /usr/bin/quarn
echo "package check: $(basename "$deb") installs; /usr/bin/quarn --targets lists the six targets"
apt-get remove -y quarn >/dev/null
installed=0

mkdir -p "$work/unpacked"
tar -C "$work/unpacked" -xzf "$tgz"
check_targets env -i "$work/unpacked/$(basename "$tgz" .tar.gz)/bin/quarn"
echo "package check: $(basename "$tgz") unpacks; its bin/quarn --targets lists the six targets"
