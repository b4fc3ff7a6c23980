#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Builds the tool twice, as a package build does (RelWithDebInfo, prefix
# /usr, no tests or benchmarks), from two copies of this source tree in
# directories of different names and lengths: the first builds in a
# directory inside its tree, the second in one elsewhere. Installs each into
# a DESTDIR of its own, and compares every installed file byte for byte,
# and the modes and links of all. Fails with the names of the files that
# differ. SOURCE_DATE_EPOCH, when set, reaches both builds alike.
#   bash cmake/reproducible_check.sh [WORK_DIR]   (default: a temporary one)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -gt 0 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
work=$(cd "$work" && pwd)

sources=("$work/src" "$work/another-source/tree/of/quarn")
builds=("$work/src/build" "$work/second-build/of/the/tree")
for i in 0 1; do
  source=${sources[$i]}
  build=${builds[$i]}
  rm -rf "$source" "$build" "$work/root$i"
  # The tree as it is, without build trees or the repository.
  mkdir -p "$source"
  tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' --exclude=./out --exclude=./.git \
    -cf - . | tar -C "$source" -xf -
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DQUARN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" >/dev/null
  DESTDIR="$work/root$i" cmake --install "$build" >/dev/null
done

# Every path with its kind, mode and, for a link, its target; then the
# contents.
listing() { (cd "$1" && find . -printf '%p %y %m %l\n' | LC_ALL=C sort); }
if ! diff <(listing "$work/root0") <(listing "$work/root1"); then
  echo "reproducible check: the two installs hold different files" >&2
  exit 1
fi
different=0
count=0
while IFS= read -r -d '' file; do
  count=$((count + 1))
  if ! cmp -s "$work/root0/$file" "$work/root1/$file"; then
    echo "differs: /$file" >&2
    different=1
  fi
done < <(cd "$work/root0" && find . -type f -printf '%P\0')
if [ "$different" -ne 0 ]; then
  echo "reproducible check: the two builds installed different bytes" >&2
  exit 1
fi
echo "reproducible check: $count installed files identical in two builds from two source trees:"
(cd "$work/root0" && find . -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 sha256sum)
