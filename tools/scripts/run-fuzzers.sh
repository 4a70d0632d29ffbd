#!/usr/bin/env bash
# run-fuzzers.sh <folder with fuzz binaries> <seconds each>: runs every *_fuzz target on a copy of its
# seed corpus and fails on the first finding (the crash input is kept next to the binary).
set -euo pipefail
bin_dir=$(cd "$1" && pwd)
seconds=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
shopt -s nullglob
for fuzzer in "$bin_dir"/*_fuzz; do
  name=$(basename "$fuzzer" _fuzz)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if [ -d "$top/tests/fuzz/corpus/$name" ]; then
    cp -r "$top/tests/fuzz/corpus/$name/." "$work/"
  fi
  echo "== fuzzing $name for ${seconds}s"
  (cd "$bin_dir" && "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$work") 2>&1 | tail -n 12
  rm -rf "$work"
  trap - EXIT
done
