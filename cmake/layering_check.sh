#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Checks that the folders depend on each other one way: every quoted
# #include in a folder's sources names a header of that folder or of a
# folder below it. Lists each include that reaches up or sideways; fails when
# there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# A folder and the folders whose headers it may include, besides its own.
declare -A below=(
  [include]=""
  [host]="include"
  [range]="include"
  [render]="range include"
  [plugin]="render range include"
  [cli]="host include"
)

bad=0
for folder in "${!below[@]}"; do
  while IFS= read -r file; do
    while IFS= read -r header; do
      found=""
      for allowed in "$folder" ${below[$folder]}; do
        # A header the build makes from a template (quarn_version.h.in)
        # belongs to the folder of its template.
        if [ -f "$allowed/$header" ] || [ -f "$allowed/$header.in" ]; then
          found=$allowed
          break
        fi
      done
      if [ -z "$found" ]; then
        echo "$file includes \"$header\", which is not in $folder/ or below it (${below[$folder]:-nothing})"
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(git ls-files "$folder" | grep -E '\.(c|cpp|h|hpp)$')
done
exit "$bad"
