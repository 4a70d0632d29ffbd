#!/usr/bin/env bash
# Installs what is missing, checks the format and the layer rules of the sources, builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the whole test suite and the static analysis
# (clang-tidy, cppcheck), builds the daemons' tests for 32-bit ARM and big-endian s390x and runs them under
# qemu, builds the daemons without TLS and runs the HTTP server's tests there, then builds the fuzz targets
# with clang and runs each for a bounded time.
# Run as root: the packet tests create network namespaces and veth pairs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

bash "$top/tools/scripts/install-deps.sh"
bash "$top/tools/scripts/check-format.sh"
bash "$top/tools/scripts/check-layers.sh"

cmake -S "$top" -B "$top/build-test" -DCMAKE_BUILD_TYPE=Debug -DENABLE_SANITIZERS=ON -DBUILD_BENCH=ON
cmake --build "$top/build-test" -j"$jobs"
(cd "$top/build-test" && ctest --output-on-failure -j"$jobs" --timeout 900)
bash "$top/tools/scripts/static-analysis.sh" "$top/build-test"
for arch in armhf s390x; do
  bash "$top/tools/scripts/cross-tests.sh" "$arch" "$top/build-test"
done

# The daemons as built for a libmicrohttpd without TLS (OpenWrt's libmicrohttpd-no-ssl), by the configuration
# switch: both daemons and the service frame's tests only, without sanitizers, to keep it cheap.
cmake -S "$top" -B "$top/build-notls" -DCMAKE_BUILD_TYPE=Debug -DWITH_TLS=OFF -DBUILD_BENCH=OFF
cmake --build "$top/build-notls" -j"$jobs" --target plcnetEndpoint deviceEndpoint common_tests
(cd "$top/build-notls" && ctest --output-on-failure -j"$jobs" --timeout 900 -R '^(HttpServer|TlsBuild|Digest|Crypto)')
for program in plcnet/plcnetEndpoint device/deviceEndpoint; do
  refusal=$("$top/build-notls/$program" -p 0 --tls-cert /dev/null --tls-key /dev/null 2>&1 < /dev/null || true)
  grep -q 'built without TLS support' <<< "$refusal" ||
    { echo "run-tests.sh: $program built without TLS did not refuse --tls-cert: $refusal" >&2; exit 1; }
done

CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=Debug -DBUILD_FUZZERS=ON \
  -DBUILD_TESTING=ON -DBUILD_BENCH=OFF
cmake --build "$top/build-fuzz" -j"$jobs" --target fuzzers
bash "$top/tools/scripts/run-fuzzers.sh" "$top/build-fuzz/tests/fuzz" "$fuzz_seconds"
echo "All tests passed."
