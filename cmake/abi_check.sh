#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Keeps the binary interface of libquarn.so.12 with libabigail
# (abigail-tools): the library of a built x86_64 tree, described by abidw
# with the public headers (include/) as the only source of public types
# (--drop-private-types: the host's own C++ types and the standard
# library's, which no exported name carries, do not count), is compared by abidiff with the description committed in
# abi/libquarn.so.12.abi.
#
#   bash cmake/abi_check.sh [BUILD_DIR]            check (default: build-werror)
#   bash cmake/abi_check.sh --update [BUILD_DIR]   write abi/libquarn.so.12.abi anew
#
# The check fails on an incompatible change (abidiff's exit bit 8: a
# function or variable removed), on a changed type or signature of an
# exported name (bit 4 with additions left out), and when a tool fails;
# added names are shown and pass, and the file is then brought up to date
# with --update. The tree must carry debug information (the werror
# preset's RelWithDebInfo).
set -euo pipefail
cd "$(dirname "$0")/.."

update=0
if [ "${1:-}" = "--update" ]; then
  update=1
  shift
fi
build=${1:-build-werror}
library=$build/lib/libquarn.so.12
reference=abi/libquarn.so.12.abi

[ -f "$library" ] || { echo "abi_check: no $library (build the tree first)" >&2; exit 1; }
if ! readelf -h "$library" | grep -q 'Machine:.*X86-64'; then
  echo "abi_check: $library is not an x86_64 library; the committed ABI is that of x86_64" >&2
  exit 1
fi

# The description of the built library. Source paths are made relative to
# the checkout, so that the file does not depend on where it was built.
describe() {
  local out=$1
  abidw --no-show-locs --no-comp-dir-path --no-corpus-path --drop-private-types \
    --headers-dir "$PWD/include" --out-file "$out" "$library"
  sed -i "s|path='$PWD/|path='|" "$out"
  if ! grep -q '<abi-instr ' "$out"; then
    echo "abi_check: $library has no debug information" >&2
    exit 1
  fi
}

if [ "$update" -eq 1 ]; then
  describe "$reference"
  echo "abi_check: wrote $reference"
  exit 0
fi

current=$(mktemp)
trap 'rm -f "$current"' EXIT
describe "$current"
# Additions left out: what remains is a removal (bit 8) or a change of an
# exported name's type or signature (bit 4), and either breaks programs and
# plug-ins built against the committed ABI.
status=0
abidiff --no-show-locs --no-added-syms "$reference" "$current" || status=$?
if (( status & 3 )); then
  echo "abi_check: abidiff failed (status $status)" >&2
  exit 1
fi
if (( status & 8 )); then
  echo "abi_check: incompatible change to the ABI of libquarn.so.12 (see above)" >&2
  exit 1
fi
if (( status & 4 )); then
  echo "abi_check: a type or signature of an exported name changed (see above)" >&2
  exit 1
fi
# Additions are compatible: shown, and the run goes on.
status=0
abidiff --no-show-locs "$reference" "$current" || status=$?
if (( status & 4 )); then
  echo "abi_check: names added to the ABI; bring $reference up to date with --update"
fi
echo "abi_check: libquarn.so.12 keeps the ABI of $reference"
