#!/usr/bin/env bash
# static-analysis.sh <build dir>: clang-tidy (configuration in .clang-tidy) and cppcheck over the project's own
# sources, with the compile commands of the build dir (which must be built, for the generated protobuf headers).
# Checked: common/, engine/, plcnet/, device/, tools/. Not checked: the generated protobuf code, and tests/ and
# bench/, whose test-framework macros neither tool understands without drowning real findings. Fails on any
# finding; a finding that is not a fault is suppressed where it stands, with its reason.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: static-analysis.sh <build dir>}" && pwd)
jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources="^$top/(common|engine|plcnet|device|tools)/"

# The compile commands of the project's own sources only.
python3 - "$build/compile_commands.json" "$sources" > "$work/compile_commands.json" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
own = re.compile(sys.argv[2])
json.dump([entry for entry in entries if own.match(entry["file"])], sys.stdout, indent=1)
PY
echo "== static analysis of $(grep -c '"file"' "$work/compile_commands.json") files"

start=$SECONDS
# run-clang-tidy colours its output; the colour codes are taken out before the findings are looked for.
status=0
run-clang-tidy -p "$work" -j "$jobs" -quiet "$sources" 2>&1 | sed -e 's/\x1b\[[0-9;]*m//g' > "$work/clang-tidy.log" ||
  status=$?
if grep -Eq "(warning|error): " "$work/clang-tidy.log"; then
  grep -E -A3 "(warning|error): " "$work/clang-tidy.log"
  echo "clang-tidy: findings above" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  tail -n 40 "$work/clang-tidy.log"
  echo "clang-tidy did not run through" >&2
  exit 1
fi
echo "clang-tidy clean ($((SECONDS - start)) s)"

start=$SECONDS
cppcheck --project="$work/compile_commands.json" -j "$jobs" --quiet --std=c++17 \
  --enable=warning,performance,portability --inline-suppr --suppress=missingIncludeSystem \
  --error-exitcode=1 2> "$work/cppcheck.log" || {
  cat "$work/cppcheck.log"
  echo "cppcheck: findings above" >&2
  exit 1
}
echo "cppcheck clean ($((SECONDS - start)) s)"
