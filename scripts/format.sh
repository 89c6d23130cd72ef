#!/usr/bin/env bash
# Formats every C++ file of src/, tests/, bench/ and fuzz/ in place with the root .clang-format.
#   scripts/format.sh           format the tree
#   scripts/format.sh --check   list the files that are not formatted (exit 1 if any)
#   scripts/format.sh --tidy    run clang-tidy over src/ (needs build/compile_commands.json)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
format="${CLANG_FORMAT:-clang-format}"
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' 'bench/*.cpp' 'bench/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')
case "${1:-}" in
  --check)
    "$format" --dry-run --Werror "${files[@]}" ;;
  --tidy)
    mapfile -t sources < <(git ls-files 'src/*.cpp')
    "${CLANG_TIDY:-clang-tidy}" -p "${2:-build}" --quiet "${sources[@]}" ;;
  *)
    "$format" -i "${files[@]}" ;;
esac
