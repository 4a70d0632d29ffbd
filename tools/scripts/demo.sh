#!/usr/bin/env bash
# Live demo on a simulated powerline network (Debian 12, as root):
#   demo.sh [--scenario mixed|small|ghn|large] [--no-wait]   bring everything up and query both daemons
#   demo.sh stop                                              tear everything down
# It installs what is missing, builds a Release build, brings up a simulated network in a network
# namespace, a stand-in ubus bus with device services, and both daemons; prints the network overview
# and a device-API answer; then waits for Ctrl-C and removes everything it made.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build-release"
state=/run/plc-demo
testbed_id=demo

stop_demo() {
  if [ -f "$state/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$state/pids"
    sleep 0.5
    while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done < "$state/pids"
  fi
  "$top/tools/testbed/testbed-down" --id "$testbed_id" --quiet 2>/dev/null || true
  rm -rf "$state"
}

if [ "${1:-}" = stop ]; then
  stop_demo
  echo "demo stopped: no namespace, veth pair or process of it is left"
  exit 0
fi

scenario=mixed
wait_for_ctrl_c=1
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario=${2:?--scenario needs a value}; shift 2 ;;
    --no-wait) wait_for_ctrl_c=0; shift ;;
    *) echo "usage: $0 [--scenario mixed|small|ghn|large] [--no-wait] | $0 stop" >&2; exit 2 ;;
  esac
done
case "$scenario" in
  mixed) scenario_file=mixed-homeplug-av.json; network_type=hpav; router=02:00:00:00:20:01 ;;
  small) scenario_file=small-home.json; network_type=hpav; router= ;;
  ghn) scenario_file=ghn-network.json; network_type=ghn; router= ;;
  large) scenario_file=large-64.json; network_type=hpav; router= ;;
  *) echo "unknown scenario $scenario (mixed, small, ghn or large)" >&2; exit 2 ;;
esac

bash "$top/tools/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target plcnetEndpoint deviceEndpoint plc-api plcsim ubus-standin-bus device-services

stop_demo
mkdir -p "$state"
trap 'stop_demo; echo "demo stopped"' EXIT
trap 'exit 0' INT TERM

remember() { echo "$1" >> "$state/pids"; }

interfaces=$("$top/tools/testbed/testbed-up" --id "$testbed_id" --sim "$build/tools/plcsim/plcsim" \
  "$top/tools/plcsim/scenarios/$scenario_file" | tr '\n' ' ')
echo "simulated network up on host interface(s): $interfaces"

router_script=
if [ -n "$router" ]; then
  router_script="$state/router-detection"
  printf '#!/bin/sh\necho %s\n' "$router" > "$router_script"
  chmod +x "$router_script"
fi

"$build/tools/ubusbus/ubus-standin-bus" -s "$state/ubus.sock" > "$state/bus.log" 2>&1 &
remember $!
"$build/tools/deviceservices/device-services" -s "$state/ubus.sock" -f "$state/services.json" \
  --ready-file "$state/services.ready" > "$state/services.log" 2>&1 &
remember $!
for _ in $(seq 50); do [ -f "$state/services.ready" ] && break; sleep 0.1; done

"$build/plcnet/plcnetEndpoint" -i "$interfaces" -n "$network_type" ${router_script:+-r "$router_script"} \
  > "$state/plcnet.log" 2>&1 &
remember $!
# The endpoints that change settings need digest authentication, as on a device: user admin, password secret.
"$build/device/deviceEndpoint" --ubus-socket "$state/ubus.sock" -U admin -P secret -R device \
  > "$state/device.log" 2>&1 &
remember $!
sleep 1

echo
echo "=== GetNetworkOverview (plcnetEndpoint, port 47912)"
"$build/tools/apiclient/plc-api" plcnetapi GetNetworkOverview --table
echo "=== LedSettingsGet (deviceEndpoint, port 14791)"
curl -s http://localhost:14791/deviceapi/v0/LedSettingsGet/json
cat <<EOT

Explore further (docs/http-api.md has more):
  curl -s http://localhost:47912/plcnetapi/v0/GetNetworkOverview/json
  curl -s http://localhost:14791/deviceapi/v0/NotchesGet/json
  curl -s --digest -u admin:secret -d '{"state":"LED_OFF"}' http://localhost:14791/deviceapi/v0/LedSettingsSet/json
  $build/tools/apiclient/plc-api plcnetapi GetNetworkOverview --table
  $top/tools/testbed/testbed-status --id $testbed_id     # the simulated adapters' state
  logs: $state/*.log
Stop: Ctrl-C here, or '$0 stop' from another shell.
EOT
if [ "$wait_for_ctrl_c" = 1 ]; then
  while true; do sleep 3600; done
fi
