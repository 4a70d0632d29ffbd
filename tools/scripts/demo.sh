#!/usr/bin/env bash
# Live demo: installs what is missing, builds a Release build, starts both daemons on loopback and
# asks each for an answer. Run as root on Debian 12. Ctrl-C (or the end of the script) stops everything.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build-release"

bash "$top/tools/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j"$(nproc)"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

"$build/plcnet/plcnetEndpoint" --network-type hpav --log-level INFO &
pids+=($!)
"$build/device/deviceEndpoint" --log-level INFO &
pids+=($!)
sleep 1

echo "--- plcnetEndpoint: an unknown endpoint"
curl -s -o /dev/null -w "HTTP %{http_code}\n" http://localhost:47912/plcnetapi/v0/NoSuchEndpoint
echo "--- deviceEndpoint: an unknown endpoint"
curl -s -o /dev/null -w "HTTP %{http_code}\n" http://localhost:14791/deviceapi/v0/NoSuchEndpoint
echo "Both daemons answer. Stopping them."
