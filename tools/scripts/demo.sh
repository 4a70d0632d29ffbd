#!/usr/bin/env bash
# Live demo on a simulated powerline network (Debian 12, as root):
#   demo.sh [--scenario mixed|small|ghn|large|older] [--port N] [--device-port N] [--id ID] [--no-wait]
#                                  bring everything up and query both daemons
#   demo.sh stop [--id ID]         tear everything down (and end the demo waiting in another shell)
# It installs what is missing, builds a Release build, brings up a simulated network in a network
# namespace, a stand-in ubus bus with device services, and both daemons; prints the network overview
# and a device-API answer; then waits for Ctrl-C and removes everything it made. A daemon that does not
# start ends the demo at once with its log, which is kept.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build="$top/build-release"
testbed_id=demo
plcnet_port=47912
device_port=14791

usage() {
  echo "usage: $0 [--scenario mixed|small|ghn|large|older] [--port N] [--device-port N] [--id ID] [--no-wait]" >&2
  echo "       $0 stop [--id ID]" >&2
  exit 2
}

stop_demo() {
  if [ -f "$state/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$state/pids"
    sleep 0.5
    while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done < "$state/pids"
  fi
  "$top/tools/testbed/testbed-down" --id "$testbed_id" --quiet 2>/dev/null || true
  rm -rf "$state"
}

# Ends a demo that waits in another shell: it removes what it made itself.
end_waiting_demo() {
  local pid
  pid=$(cat "$state/demo.pid" 2> /dev/null) || return 0
  [ "$pid" != "$$" ] && kill "$pid" 2> /dev/null || return 0
  for _ in $(seq 100); do kill -0 "$pid" 2> /dev/null || return 0; sleep 0.1; done
}

stop_only=0
if [ "${1:-}" = stop ]; then
  stop_only=1
  shift
fi
scenario=mixed
wait_for_ctrl_c=1
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario) scenario=${2:?--scenario needs a value}; shift 2 ;;
    --port) plcnet_port=${2:?--port needs a value}; shift 2 ;;
    --device-port) device_port=${2:?--device-port needs a value}; shift 2 ;;
    --id) testbed_id=${2:?--id needs a value}; shift 2 ;;
    --no-wait) wait_for_ctrl_c=0; shift ;;
    *) usage ;;
  esac
done
[[ "$testbed_id" =~ ^[a-z][a-z0-9]{0,7}$ ]] || { echo "--id: 1 to 8 lower-case letters or digits, starting with a letter" >&2; exit 2; }
for port in "$plcnet_port" "$device_port"; do
  if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "bad port: $port" >&2
    exit 2
  fi
done
state=/run/plc-demo-$testbed_id
[ "$testbed_id" = demo ] && state=/run/plc-demo
logs=/var/tmp/plc-demo-$testbed_id-logs

if [ "$stop_only" = 1 ]; then
  end_waiting_demo
  stop_demo
  echo "demo stopped: no namespace, veth pair or process of it is left"
  exit 0
fi

case "$scenario" in
  mixed) scenario_file=mixed-homeplug-av.json; network_type=hpav; router=02:00:00:00:20:01 ;;
  small) scenario_file=small-home.json; network_type=hpav; router= ;;
  ghn) scenario_file=ghn-network.json; network_type=ghn; router= ;;
  large) scenario_file=large-64.json; network_type=hpav; router= ;;
  older) scenario_file=older-families.json; network_type="auto --older-families"; router= ;;
  *) echo "unknown scenario $scenario (mixed, small, ghn, large or older)" >&2; exit 2 ;;
esac

bash "$top/tools/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target plcnetEndpoint deviceEndpoint plc-api plcsim ubus-standin-bus device-services

end_waiting_demo
stop_demo
mkdir -p "$state"
echo $$ > "$state/demo.pid"
trap 'stop_demo; echo "demo stopped"' EXIT
trap 'exit 0' INT TERM

remember() { echo "$1" >> "$state/pids"; }

# Waits until the daemon answers HTTP on its port; when it ends instead (port taken, no raw sockets), the demo
# ends with the daemon's own words, and its log is kept.
wait_for_daemon() { # wait_for_daemon <name> <pid> <port> <log>
  local name=$1 pid=$2 port=$3 log=$4
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2> /dev/null; then
      mkdir -p "$logs"
      cp "$state"/*.log "$logs"/ 2> /dev/null || true
      echo "$name did not start; its log (kept in $logs):" >&2
      cat "$log" >&2
      exit 1
    fi
    curl -s -o /dev/null --max-time 1 "http://localhost:$port/" && return 0
    sleep 0.1
  done
  echo "$name did not answer on port $port within 10 s; logs: $logs" >&2
  mkdir -p "$logs"
  cp "$state"/*.log "$logs"/ 2> /dev/null || true
  exit 1
}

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

# shellcheck disable=SC2086 # the network type of the older families scenario carries its option
"$build/plcnet/plcnetEndpoint" -p "$plcnet_port" -i "$interfaces" -n $network_type \
  ${router_script:+-r "$router_script"} > "$state/plcnet.log" 2>&1 &
remember $!
wait_for_daemon plcnetEndpoint $! "$plcnet_port" "$state/plcnet.log"
# The endpoints that change settings need digest authentication, as on a device: user admin, password secret.
"$build/device/deviceEndpoint" -p "$device_port" --ubus-socket "$state/ubus.sock" -U admin -P secret -R device \
  > "$state/device.log" 2>&1 &
remember $!
wait_for_daemon deviceEndpoint $! "$device_port" "$state/device.log"

stop_hint="'$0 stop'"
[ "$testbed_id" = demo ] || stop_hint="'$0 stop --id $testbed_id'"
echo
echo "=== GetNetworkOverview (plcnetEndpoint, port $plcnet_port)"
"$build/tools/apiclient/plc-api" --port "$plcnet_port" plcnetapi GetNetworkOverview --table
echo "=== LedSettingsGet (deviceEndpoint, port $device_port)"
curl -s "http://localhost:$device_port/deviceapi/v0/LedSettingsGet/json"
cat <<EOT

Explore further (docs/http-api.md has more):
  curl -s http://localhost:$plcnet_port/plcnetapi/v0/GetNetworkOverview/json
  curl -s http://localhost:$device_port/deviceapi/v0/NotchesGet/json
  curl -s --digest -u admin:secret -d '{"state":"LED_OFF"}' http://localhost:$device_port/deviceapi/v0/LedSettingsSet/json
  $build/tools/apiclient/plc-api --port $plcnet_port plcnetapi GetNetworkOverview --table
  $top/tools/testbed/testbed-status --id $testbed_id     # the simulated adapters' state
  logs: $state/*.log
Stop: Ctrl-C here, or $stop_hint from another shell.
EOT
if [ "$wait_for_ctrl_c" = 1 ]; then
  # Waiting on a background sleep lets a stop signal (Ctrl-C, or 'demo.sh stop') end the demo at once.
  while true; do
    sleep 3600 &
    wait $! || true
  done
fi
