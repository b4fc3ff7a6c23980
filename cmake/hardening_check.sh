#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Shows with readelf that the programs and libraries of a release tree
# carry the hardening that CMakeLists.txt (QUARN_HARDEN) adds: every ELF
# file has full RELRO (a GNU_RELRO segment and BIND_NOW) and calls the
# stack protector's __stack_chk_fail, and the libraries together call
# fortified libc functions (__*_chk); the command itself may need none.
# Fails naming what is missing.
#   bash cmake/hardening_check.sh [TREE]   (default: build; a build tree or
#                                           an installed prefix)
set -euo pipefail
tree=${1:-build}
mapfile -t files < <(find "$tree" -path '*/CMakeFiles' -prune -o -type f \
  \( -path '*/bin/quarn' -o -name 'libquarn.so.*.*.*' -o -name 'libqn_*.so' \) -print | LC_ALL=C sort)
# A build tree holds test plug-ins as well: only the installed ones count.
mapfile -t files < <(printf '%s\n' "${files[@]}" | grep -v '/tests/' || true)
if [ "${#files[@]}" -lt 3 ]; then
  echo "hardening check: found ${#files[@]} of the command, the host library and a plug-in in $tree" >&2
  exit 1
fi

failed=0
fortified=()
for file in "${files[@]}"; do
  dynamic=$(LC_ALL=C readelf -dW "$file")
  symbols=$(LC_ALL=C readelf --dyn-syms -W "$file")
  missing=()
  LC_ALL=C readelf -lW "$file" | grep -q 'GNU_RELRO' || missing+=("GNU_RELRO segment")
  grep -Eq 'BIND_NOW|Flags:.* NOW' <<<"$dynamic" || missing+=("BIND_NOW (-z now)")
  grep -q '__stack_chk_fail' <<<"$symbols" || missing+=("__stack_chk_fail (-fstack-protector-strong)")
  chk=$(grep -oE '__[a-z0-9_]+_chk\b' <<<"$symbols" | grep -v '^__stack_chk' | LC_ALL=C sort -u | tr '\n' ' ' || true)
  [ -z "$chk" ] || fortified+=("$file")
  if [ "${#missing[@]}" -gt 0 ]; then
    printf 'hardening check: %s lacks: %s\n' "$file" "$(IFS=,; echo "${missing[*]}")" >&2
    failed=1
  else
    printf '%s: RELRO, BIND_NOW, stack protector; fortified calls: %s\n' "$file" "${chk:-none}"
  fi
done
if [ "${#fortified[@]}" -eq 0 ]; then
  echo "hardening check: no file calls a fortified libc function (-D_FORTIFY_SOURCE)" >&2
  failed=1
fi
exit "$failed"
