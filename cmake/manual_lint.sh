#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Checks every manual page that a build tree made or installs (its
# manual-pages.txt, cmake/manual_pages.cmake) with mandoc's lint (Debian:
# mandoc): any warning, error or unsupported request fails; style notes
# are shown and pass.
#   bash cmake/manual_lint.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
list=$build/manual-pages.txt
[ -f "$list" ] || { echo "manual lint: no $list (configure the tree first)" >&2; exit 1; }
mapfile -t pages < <(grep -v '^$' "$list")
[ "${#pages[@]}" -gt 0 ] || { echo "manual lint: $list names no page" >&2; exit 1; }
failed=0
for page in "${pages[@]}"; do
  if ! mandoc -T lint -W warning "$page"; then
    failed=1
  else
    echo "manual lint: $page: clean"
  fi
done
exit "$failed"
