#!/usr/bin/env bash
# Soak of both daemons on loopback (Debian 12, as root), longer than the load test of the test suite:
#   soak.sh [--build DIR] [--requests N] [--device-requests N] [--minutes M] [--scenario FILE] [--out DIR]
# Builds a Release build (default build-soak), starts the stand-in bus, the device services and
# deviceEndpoint, brings up a simulated powerline network with the test bed and starts plcnetEndpoint on it,
# keeps one adapter blinking, and runs loadgen against both daemons at once: N requests against plcnetEndpoint
# (default 10000; every overview runs a discovery) and more against deviceEndpoint (default 300000, so that
# both runs last about as long), within M minutes (default 30), from concurrent keep-alive and one-shot
# clients, slow clients that trickle headers or bodies, and oversized, garbage and abandoned requests.
# Resident memory and descriptors of both daemons are sampled every second. Prints the figures; the full
# reports (with the series) stay in the output folder (default /tmp/plc-soak). Removes everything it
# started, also on failure or Ctrl-C.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build-soak"
requests=10000
device_requests=300000
minutes=30
scenario="$top/tools/plcsim/scenarios/mixed-homeplug-av.json"
out=/tmp/plc-soak
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?}; shift 2 ;;
    --requests) requests=${2:?}; shift 2 ;;
    --device-requests) device_requests=${2:?}; shift 2 ;;
    --minutes) minutes=${2:?}; shift 2 ;;
    --scenario) scenario=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--requests N] [--device-requests N] [--minutes M] [--scenario FILE]" \
         "[--out DIR]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" = 0 ] || { echo "soak.sh needs root (the test bed creates a network namespace)" >&2; exit 2; }
testbed_id=soak
device_port=24791
plcnet_port=27912

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  sleep 0.5
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  "$top/tools/testbed/testbed-down" --id "$testbed_id" --quiet 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF > /dev/null
fi
cmake --build "$build" -j"$(nproc)" --target plcnetEndpoint deviceEndpoint plcsim ubus-standin-bus \
  device-services loadgen > /dev/null

rm -rf "$out"
mkdir -p "$out"
"$build/tools/ubusbus/ubus-standin-bus" -s "$out/ubus.sock" > "$out/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$out/ubus.sock" ] && break; sleep 0.1; done
"$build/tools/deviceservices/device-services" -s "$out/ubus.sock" -f "$out/services.json" \
  --ready-file "$out/services.ready" > "$out/services.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -f "$out/services.ready" ] && break; sleep 0.1; done
"$build/device/deviceEndpoint" -p "$device_port" --ubus-socket "$out/ubus.sock" -l ERROR > "$out/device.log" 2>&1 &
device_pid=$!
pids+=("$device_pid")

interface=$("$top/tools/testbed/testbed-up" --id "$testbed_id" --sim "$build/tools/plcsim/plcsim" "$scenario" | head -n 1)
"$build/plcnet/plcnetEndpoint" -p "$plcnet_port" -n hpav -i "$interface" -l ERROR > "$out/plcnet.log" 2>&1 &
plcnet_pid=$!
pids+=("$plcnet_pid")
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$plcnet_port/" && curl -s -o /dev/null "http://127.0.0.1:$device_port/" && break
  sleep 0.1
done

# One adapter blinks through the whole run; a blink ends by itself after 120 pulses, so it is renewed.
blink_mac=$(curl -s "http://127.0.0.1:$plcnet_port/plcnetapi/v0/GetNetworkOverview/json" |
  python3 -c 'import json,sys; d=json.load(sys.stdin)["network"]["devices"]; print(d[-1]["macAddress"])')
python3 -c 'import sys; m=sys.argv[1].encode(); sys.stdout.buffer.write(bytes([10, len(m)]) + m)' "$blink_mac" \
  > "$out/identify.bin"
(
  end=$((SECONDS + minutes * 60))
  while [ $SECONDS -lt $end ]; do
    curl -s -o /dev/null --data-binary @"$out/identify.bin" \
      "http://127.0.0.1:$plcnet_port/plcnetapi/v0/IdentifyDeviceStart/json" || true
    sleep 60
  done
) &
pids+=($!)

printf '\x0a\x05\x08\x64\x10\xc8\x01\x0a\x06\x08\xac\x02\x10\xac\x02' > "$out/notches.bin"
printf '\x08\x01' > "$out/led.bin"
printf '\xff\xff\xff' > "$out/junk.bin"
common=(--connections 8 --slow 6 --hostile 2 --trickle-ms 2 --deadline-s $((minutes * 60))
  --answer-timeout-s 60 --sample-ms 1000)
"$build/tools/loadgen/loadgen" --port "$device_port" --watch "$device_pid" --requests "$device_requests" "${common[@]}" \
  --request GET:/deviceapi/v0/LedSettingsGet/json --request POST:/deviceapi/v0/NotchesGet:200 \
  --request "POST:/deviceapi/v0/NotchesSet/json:200:$out/notches.bin" \
  --request GET:/deviceapi/v0/InterferenceMitigationProfileGet/json \
  --request "POST:/deviceapi/v0/LedSettingsSet:200:$out/led.bin" --request GET:/deviceapi/v0/NoSuchEndpoint:404 \
  --request GET:/deviceapi/v1/LedSettingsGet:404 --request POST:/deviceapi/v0/SetWifiParameters/json:200 \
  > "$out/device-load.txt" 2>&1 &
device_load=$!
"$build/tools/loadgen/loadgen" --port "$plcnet_port" --watch "$plcnet_pid" --requests "$requests" "${common[@]}" \
  --request GET:/plcnetapi/v0/GetNetworkOverview/json --request GET:/plcnetapi/v0/NoSuchEndpoint:404 \
  --request "POST:/plcnetapi/v0/IdentifyDeviceStart/json:200:$out/identify.bin" \
  --request "POST:/plcnetapi/v0/SetUserDeviceName:200:$out/junk.bin" \
  --request GET:/plcnetapi/v1/GetNetworkOverview:404 --request GET:/plcnetapi/v0/Pair:404 \
  --request POST:/plcnetapi/v0/GetNetworkOverview:200 --request GET:/elsewhere:404 \
  > "$out/plcnet-load.txt" 2>&1 &
plcnet_load=$!
status=0
wait "$device_load" || status=1
wait "$plcnet_load" || status=1

# Both daemons must still serve, and hold no more descriptors than the load left them with.
sleep 2
for name in device plcnet; do
  pid_var=${name}_pid
  port_var=${name}_port
  echo "== $name endpoint (pid ${!pid_var})"
  grep -v '^sample' "$out/$name-load.txt"
  echo "after the run: fds=$(ls "/proc/${!pid_var}/fd" | wc -l) rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/${!pid_var}/status")"
  grep '^sample' "$out/$name-load.txt" | awk '{print $3, $4}' | sed 's/t_ms=//; s/rss_kb=//' > "$out/$name-rss.txt"
done
curl -s -f -o /dev/null "http://127.0.0.1:$device_port/deviceapi/v0/LedSettingsGet/json" || status=1
curl -s -f -o /dev/null "http://127.0.0.1:$plcnet_port/plcnetapi/v0/GetNetworkOverview/json" || status=1
echo "resident memory series (ms, kB): $out/device-rss.txt $out/plcnet-rss.txt"
[ "$status" = 0 ] && echo "soak passed" || echo "soak FAILED"
exit "$status"
