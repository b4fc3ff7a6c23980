#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lists every tracked source, build or script file whose first lines carry no
# SPDX licence line; fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
missing=0
while IFS= read -r file; do
  case "$file" in
    fuzz/corpus/*|*.md|*.json|*.svg|.gitignore|LICENSE) continue ;;
  esac
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX line: $file"
    missing=1
  fi
done < <(git ls-files)
exit "$missing"
