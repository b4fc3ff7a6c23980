#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Checks that the folders depend on each other one way: every quoted
# #include in a folder's sources names a header of that folder or of a
# folder below it; and that no units include each other round in a circle
# (a unit is a header with its source: own_options.hpp and own_options.cpp).
# Lists each include that reaches up or sideways, and each circle; fails
# when there is one.
#
# The command's rooms are folders of cli/ and include each other as
# "room/name.hpp"; main.cpp, directly in cli/, may include every room. The
# command reaches the host through include/ only, never host/.
set -euo pipefail
cd "$(dirname "$0")/.."

# A folder and the folders whose headers it may include, besides its own.
declare -A below=(
  [include]=""
  [common]=""
  [host]="include common"
  [range]="include"
  [render]="range include"
  [plugin]="render range include"
  [cli/sys]="include common"
  [cli/nat]="cli/sys include common render"  # of render/, the address formatter only
  [cli/rule]="cli/nat cli/sys include common"
  [cli/command]="cli/rule cli/nat cli/sys include common"
  [cli/rule_set]="cli/command cli/rule cli/nat cli/sys include common"
  [cli]="cli/rule_set cli/command cli/rule cli/nat cli/sys include common"
)

# The folder that holds header (as an #include names it), or nothing.
folder_of() {
  local header=$1 room=${1%%/*}
  if [[ $header == */* && -n ${below[cli/$room]+set} && -f cli/$header ]]; then
    echo "cli/$room"
    return
  fi
  local f
  for f in include common host range render plugin; do
    # A header the build makes from a template (a NAME.in beside it)
    # belongs to the folder of its template.
    if [ -f "$f/$header" ] || [ -f "$f/$header.in" ]; then
      echo "$f"
      return
    fi
  done
}

# The files of a folder: for cli, only those directly in it.
files_of() {
  if [ "$1" = cli ]; then
    git ls-files cli | grep -E '^cli/[^/]+\.(c|cpp|h|hpp)$' || true
  else
    git ls-files "$1" | grep -E '\.(c|cpp|h|hpp)$' || true
  fi
}

bad=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for folder in "${!below[@]}"; do
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    while IFS= read -r header; do
      found=$(folder_of "$header")
      unit=""
      # A header beside the including one (include/quarn/host.h includes
      # "version.h") is the including folder's own.
      if [ -z "$found" ] && [ -f "$(dirname "$file")/$header" ] \
        && [[ "$(dirname "$file")/" == "$folder/"* ]]; then
        found=$folder
        unit=$(dirname "$file")/${header%.*}
      fi
      ok=""
      for allowed in "$folder" ${below[$folder]}; do
        [ "$found" = "$allowed" ] && ok=1
      done
      if [ -z "$ok" ]; then
        echo "$file includes \"$header\", which is not in $folder/ or below it (${below[$folder]:-nothing})"
        bad=1
      fi
      # The unit of the file and of the header, for the circle check.
      if [ -n "$found" ]; then
        if [ -n "$unit" ]; then target=$unit
        elif [[ $found == cli/* ]]; then target=cli/${header%.*}; else target=$found/${header%.*}; fi
        source=${file%.*}
        [ "$source" = "$target" ] || echo "$source $target" >> "$edges"
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(files_of "$folder")
done
if ! tsort "$edges" > /dev/null 2> "$edges.loop"; then
  echo "units that include each other in a circle:"
  sed -e 's/^tsort: //' -e 's/^.*: input contains a loop:/input contains a loop:/' -e 's/^/  /' "$edges.loop"
  bad=1
fi
rm -f "$edges.loop"
exit "$bad"
