#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite and the static analysis (clang-tidy, cppcheck), builds the daemons' tests for
# 32-bit ARM and big-endian s390x and runs them under qemu, then builds the fuzz targets with clang and runs
# each for a bounded time.
# Run as root: the packet tests create network namespaces and veth pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

bash "$top/tools/scripts/install-deps.sh"

cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=Debug -DENABLE_SANITIZERS=ON -DBUILD_BENCH=ON
cmake --build "$top/build-test" -j"$jobs"
(cd "$top/build-test" && ctest --output-on-failure -j"$jobs" --timeout 900)
bash "$top/tools/scripts/static-analysis.sh" "$top/build-test"
for arch in armhf s390x; do
  bash "$top/tools/scripts/cross-tests.sh" "$arch" "$top/build-test"
done

CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=Debug -DBUILD_FUZZERS=ON \
  -DBUILD_TESTING=ON -DBUILD_BENCH=OFF
cmake --build "$top/build-fuzz" -j"$jobs" --target fuzzers
bash "$top/tools/scripts/run-fuzzers.sh" "$top/build-fuzz/tests/fuzz" "$fuzz_seconds"
echo "All tests passed."
