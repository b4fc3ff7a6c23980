#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The quarn authors
# Checks that the rooms (folders) depend on each other one way:
# - every #include in a room's sources, quoted or in angle brackets, that
#   names a header of the project names one of that room or of a room
#   below it (an angle-bracket name that is no header of the project is
#   the system's);
# - with a build tree (its compile_commands.json), every include folder
#   that CMake gives a room's sources (-I, -isystem, -iquote: the target's
#   own and those of the targets it links) is that room's or a room's
#   below it, so that a header of a room above cannot even be found;
# - no units include each other round in a circle (a unit is a header with
#   its source: own_options.hpp and own_options.cpp).
# Lists each include and each include folder that reaches up or sideways,
# and each circle; fails when there is one.
#
# Usage: cmake/layering_check.sh [BUILD_DIR]   (CI passes build-werror)
#
# The command's rooms are folders of cli/ and include each other as
# "room/name.hpp" (the one include folder cli/); main.cpp, directly in
# cli/, may include every room. The command reaches the host through the
# host's public headers only, never host/, and never the plug-in
# interface quarn.h, which is for plug-ins and the host that serves them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-}
if [ -n "$build" ] && [ ! -f "$build/compile_commands.json" ]; then
  echo "layering_check.sh: no $build/compile_commands.json (build the tree first)" >&2
  exit 2
fi

# A room and the rooms whose headers it may include, besides its own.
# include/quarn.h, the plug-in interface, is a room of its own within
# include/.
declare -A below=(
  [include]="include/quarn.h"
  [include/quarn.h]=""
  [common]=""
  [address]=""
  [host]="include include/quarn.h common"
  [range]="address include include/quarn.h"
  [render]="range address include include/quarn.h"
  [plugin]="render range address include include/quarn.h"
  [cli/sys]="include common"
  [cli/nat]="cli/sys include common address"
  [cli/warnings]="cli/nat cli/sys include common address"
  [cli/rule]="cli/warnings cli/nat cli/sys include common address"
  [cli/hints]="cli/rule cli/warnings cli/nat cli/sys include common address"
  [cli/command]="cli/hints cli/rule cli/warnings cli/nat cli/sys include common address"
  [cli/rule_set]="cli/command cli/hints cli/rule cli/warnings cli/nat cli/sys include common address"
  [cli/check_plugin]="cli/sys include common"
  [cli]="cli/check_plugin cli/rule_set cli/command cli/hints cli/rule cli/warnings cli/nat cli/sys include common address"
)
top_folders="include common address host range render plugin"

# The room that holds header (as an #include names it), or nothing.
folder_of() {
  local header=$1 room=${1%%/*}
  if [[ $header == */* && -n ${below[cli/$room]+set} && -f cli/$header ]]; then
    echo "cli/$room"
    return
  fi
  if [ "$header" = quarn.h ] && [ -f include/quarn.h ]; then
    echo include/quarn.h
    return
  fi
  local f
  for f in $top_folders; do
    # A header the build makes from a template (a NAME.in beside it)
    # belongs to the folder of its template.
    if [ -f "$f/$header" ] || [ -f "$f/$header.in" ]; then
      echo "$f"
      return
    fi
  done
}

# The files of a room: for cli, only those directly in it.
files_of() {
  if [ "$1" = cli ]; then
    git ls-files cli | grep -E '^cli/[^/]+\.(c|cpp|h|hpp)$' || true
  else
    git ls-files "$1" | grep -E '\.(c|cpp|h|hpp)$' || true
  fi
}

# The room of a source file, or nothing (tests, fuzzers and benchmarks sit
# above every room).
room_of_file() {
  local file=$1 room
  if [[ $file == cli/*/* ]]; then
    room=${file#cli/}
    room=cli/${room%%/*}
  elif [[ $file == cli/* ]]; then
    room=cli
  else
    room=${file%%/*}
  fi
  [ -n "${below[$room]+set}" ] && echo "$room"
}

bad=0
edges=$(mktemp)
trap 'rm -f "$edges" "$edges.loop"' EXIT
for folder in "${!below[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r file; do
    [ -n "$file" ] || continue
    while IFS=' ' read -r form header; do
      found=$(folder_of "$header")
      unit=""
      # A header beside the including one (include/quarn/host.h includes
      # "version.h") is the including folder's own.
      if [ -z "$found" ] && [ -f "$(dirname "$file")/$header" ] \
        && [[ "$(dirname "$file")/" == "$folder/"* ]]; then
        found=$folder
        unit=$(dirname "$file")/${header%.*}
      fi
      # A name in angle brackets that is no header of the project is the
      # system's.
      [ -z "$found" ] && [ "$form" = angle ] && continue
      ok=""
      for allowed in "$folder" ${below[$folder]}; do
        [ "$found" = "$allowed" ] && ok=1
      done
      if [ -z "$ok" ]; then
        shown="\"$header\""
        [ "$form" = angle ] && shown="<$header>"
        echo "$file includes $shown, which is not in $folder/ or below it (${below[$folder]:-nothing})"
        bad=1
      fi
      # The unit of the file and of the header, for the circle check.
      if [ -n "$found" ]; then
        if [ -n "$unit" ]; then target=$unit
        elif [[ $found == cli/* ]]; then target=cli/${header%.*}
        elif [ "$found" = include/quarn.h ]; then target=include/quarn
        else target=$found/${header%.*}; fi
        source=${file%.*}
        [ "$source" = "$target" ] || echo "$source $target" >> "$edges"
      fi
    done < <(sed -n -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/quoted \1/p' \
                    -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/angle \1/p' "$file")
  done < <(files_of "$folder")
done
if ! tsort "$edges" > /dev/null 2> "$edges.loop"; then
  echo "units that include each other in a circle:"
  sed -e 's/^tsort: //' -e 's/^.*: input contains a loop:/input contains a loop:/' -e 's/^/  /' "$edges.loop"
  bad=1
fi

# The include folders of each compiled source, as CMake gives them: each
# must be the room's own or a room's below it. A folder in the build tree
# (made from templates) counts as the source folder it mirrors; folders
# outside the project are the system's.
if [ -n "$build" ]; then
  root=$(pwd -P)
  build_root=$(cd "$build" && pwd -P)
  while IFS=$'\t' read -r file dir; do
    room=$(room_of_file "$file") || continue
    [ -n "$room" ] || continue
    case $dir in
      "$build_root"/*) dir=${dir#"$build_root"/} ;;
      "$build_root") continue ;;
      "$root"/*) dir=${dir#"$root"/} ;;
      *) continue ;;
    esac
    # cli/ is the one include folder of the command's rooms, which name
    # each other's headers by room; the checks above hold them one way.
    if [[ $room == cli || $room == cli/* ]] && [ "$dir" = cli ]; then continue; fi
    dir_room=$dir
    [[ $dir == */* && $dir != cli/* ]] && dir_room=${dir%%/*}
    ok=""
    for allowed in "$room" ${below[$room]}; do
      [ "$dir_room" = "$allowed" ] && ok=1
    done
    if [ -z "$ok" ]; then
      echo "$file is compiled with the include folder $dir/, which is not $room/ or below it (${below[$room]:-nothing})"
      bad=1
    fi
  done < <(python3 - "$build/compile_commands.json" "$root" <<'EOF'
import json, os, shlex, sys
entries, root = json.load(open(sys.argv[1])), sys.argv[2]
seen = set()
for e in entries:
    file = os.path.realpath(os.path.join(e["directory"], e["file"]))
    if not file.startswith(root + "/"):
        continue
    words = shlex.split(e["command"]) if "command" in e else e["arguments"]
    dirs = []
    for i, w in enumerate(words):
        for flag in ("-I", "-isystem", "-iquote"):
            if w == flag and i + 1 < len(words):
                dirs.append(words[i + 1])
            elif w.startswith(flag) and len(w) > len(flag) and flag == "-I":
                dirs.append(w[2:])
    for d in dirs:
        d = os.path.realpath(os.path.join(e["directory"], d))
        key = (file[len(root) + 1:], d)
        if key not in seen:
            seen.add(key)
            print(f"{key[0]}\t{d}")
EOF
)
fi
exit "$bad"
