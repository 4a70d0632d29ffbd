#!/usr/bin/env bash
# check-format.sh: every C++ file of the repository follows .clang-format; prints the places that do not and
# fails. `git ls-files '*.cpp' '*.h' | xargs clang-format -i` puts them right.
set -euo pipefail
cd "$(dirname "$0")/../.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find common engine plcnet device tools tests bench -name '*.cpp' -o -name '*.h')
# shellcheck disable=SC2086
clang-format --dry-run -Werror $files
echo "clang-format: $(wc -w <<< "$files") files follow .clang-format"
