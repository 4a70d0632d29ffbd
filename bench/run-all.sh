#!/usr/bin/env bash
# Runs every benchmark of the project and prints one table of figures (Debian 12, as root):
#
#   bash bench/run-all.sh [BUILD_DIR] [--out FILE.md] [--overview-requests N] [--rounds N] [--only bus-path|footprint]
#
# It installs what is missing (the project's packages and gnuplot), builds what it needs in a
# Release build (default build dir: build-bench), then measures
#   - GetNetworkOverview latency (min, median, p99) at 1, 8, 32 and 64 simulated adapters,
#   - GetNetworkOverview latency with 1, 4, 8 and 32 clients asking at once at 5 and 64 adapters
#     (min, median, max), and plcnetEndpoint's resident memory idle and after 2000 overviews at
#     64 adapters,
#   - HTTP requests per second of both daemons on a cheap endpoint, next to a bare libmicrohttpd
#     server answering the same bytes with the same flags (bench/bare_mhd) in the same run,
#   - deviceEndpoint's LedSettingsGet next to a bare HTTP-to-bus bridge (bench/bare_bridge) doing the same
#     "uci get" over the same bus and services, one connection per request,
#   - resident memory of both daemons idle and after 10 000 requests, idle CPU over ten seconds,
#   - the footprint on a device: stripped binary sizes (Release and SIZE_OPTIMIZED), every shared library each
#     daemon loads with its file size and their sum beyond the C and C++ runtimes, private dirty memory idle,
#     after 2000 overviews at 64 adapters (HomePlug AV and G.hn) and after 10 000 LedSettingsGet, wake-ups per
#     minute when idle, and the start-up time to a listening port, each against its target,
#   - and the headline figures of every other program under bench/.
# The table goes to standard output and, with the raw outputs and a PNG plot of the overview
# latency against the number of adapters and one against the number of concurrent clients, to
# FILE.md (default bench/results/latest.md; the plots are FILE-overview.png and FILE-concurrent.png).
# --rounds sets the number of alternating rounds of every daemon-against-bare comparison (default 9).
# --only bus-path builds the device side alone and measures only LedSettingsGet against the bare bridge; its table
# goes to standard output, and to FILE.md only when --out is given. --only footprint measures the footprint alone,
# the same way.
# Everything it starts runs in process groups of its own and is stopped on exit, Ctrl-C included;
# the network namespaces of the simulated networks are removed as well.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
out="$top/bench/results/latest.md"
out_given=0
overview_requests=200
load_requests=10000
load_connections=4
load_rounds=9
only=''
idle_seconds=20

usage() {
  echo "usage: $0 [BUILD_DIR] [--out FILE.md] [--overview-requests N] [--rounds N] [--only bus-path|footprint]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=${2:?--out needs a file}; out_given=1; shift 2 ;;
    --rounds) load_rounds=${2:?--rounds needs a number}; shift 2 ;;
    --only) only=${2:?--only needs a section}; shift 2 ;;
    --overview-requests) overview_requests=${2:?--overview-requests needs a number}; shift 2 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) build=$1; shift ;;
  esac
done
case "$overview_requests" in ''|*[!0-9]*) usage ;; esac
case "$load_rounds" in ''|0|*[!0-9]*) usage ;; esac
case "$only" in ''|bus-path|footprint) ;; *) usage ;; esac
# True when the whole run is wanted, not only one section.
everything() { [ -z "$only" ]; }
# True when the footprint is measured: in the whole run and on its own.
footprint() { [ -z "$only" ] || [ "$only" = footprint ]; }
# True when plcnetEndpoint runs on a simulated network.
plcnet_runs() { footprint; }
[ "$(id -u)" = 0 ] || { echo "run-all.sh: needs root (the simulated networks live in network namespaces)" >&2; exit 2; }
mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
plot="${out%.md}-overview.png"
concurrent_plot="${out%.md}-concurrent.png"
build=$(mkdir -p "$build" && cd "$build" && pwd)

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
work=$(mktemp -d /tmp/plc-bench.XXXXXX)
testbed_id=rabench
progress() { echo "[run-all] $*" >&2; }

# Every program is started by run_group or start_group in a session (and so a process group) of
# its own; cleanup stops each group, then removes the test beds and namespaces the benches make.
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -f "$work/groups" ]; then
    while read -r group; do kill -TERM -- "-$group" 2>/dev/null || true; done < "$work/groups"
    for _ in $(seq 20); do
      alive=0
      while read -r group; do kill -0 -- "-$group" 2>/dev/null && alive=1; done < "$work/groups"
      [ "$alive" = 0 ] && break
      sleep 0.1
    done
    while read -r group; do kill -KILL -- "-$group" 2>/dev/null || true; done < "$work/groups"
  fi
  "$top/tools/testbed/testbed-down" --quiet --id "$testbed_id" 2>/dev/null || true
  if [ -f "$work/testbeds" ]; then
    while read -r id; do
      "$top/tools/testbed/testbed-down" --quiet --id "$id" 2>/dev/null || true
      # The scenario files the interrupted bench wrote.
      case "$id" in
        ovbench) rm -f /tmp/overview-bench-{1,5,8,32,64}.json ;;
        rb*) rm -f "/tmp/bench-rename-$id.json" ;;
      esac
    done < "$work/testbeds"
  fi
  if [ -f "$work/packet_io_pids" ]; then
    while read -r pid; do
      ip link del "pb${pid}a" 2>/dev/null || true
      ip netns del "plcbench-$pid" 2>/dev/null || true
    done < "$work/packet_io_pids"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'progress "interrupted"; exit 130' INT TERM HUP

# Runs a command in a group of its own with its output in a file; returns its exit status.
run_group() {
  local log=$1
  shift
  setsid "$@" > "$log" 2>&1 < /dev/null &
  local pid=$!
  echo "$pid" >> "$work/groups"
  last_pid=$pid
  local status=0
  wait "$pid" || status=$?
  return "$status"
}

# Starts a long-running program in a group of its own; its pid is left in last_pid.
start_group() {
  local log=$1
  shift
  setsid "$@" > "$log" 2>&1 < /dev/null &
  last_pid=$!
  echo "$last_pid" >> "$work/groups"
}

stop_group() {
  kill -TERM -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# The first port from $1 that no socket holds, listening or not: a client connection of an earlier round still
# in TIME_WAIT keeps its local port from being bound by the next server.
free_port() {
  local port=$1
  while ss -Htan "sport = :$port" | grep -q .; do port=$((port + 1)); done
  echo "$port"
}

wait_for_http() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.05
  done
  echo "run-all.sh: nothing answers on port $1" >&2
  return 1
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
# User plus system CPU time of a process, in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# Time on a CPU of all threads of a process, in nanoseconds (finer than the clock ticks).
cpu_ns() { cat "/proc/$1"/task/*/schedstat | awk '{sum += $1} END {printf "%.0f", sum}'; }
threads() { awk '/^Threads:/ {print $2}' "/proc/$1/status"; }
# Memory only this process has written to: neither shared with another process nor a clean page of a mapped file.
dirty_kb() { awk '/^Private_Dirty:/ {print $2}' "/proc/$1/smaps_rollup"; }
# Context switches of all threads of a process: every wake-up from a sleep ends in one.
switches() { cat "/proc/$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches:/ {sum += $2} END {print sum}'; }

# Starts a daemon (log, port, program and arguments) and waits until its port takes a connection; the time from
# the start in milliseconds is left in startup_ms, the pid in last_pid.
start_timed() {
  local log=$1 port=$2 started
  shift 2
  started=$(date +%s%N)
  start_group "$log" "$@"
  for _ in $(seq 2500); do
    if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then
      startup_ms=$(awk -v a="$started" -v b="$(date +%s%N)" 'BEGIN {printf "%.1f", (b - a) / 1e6}')
      return 0
    fi
    sleep 0.002
  done
  echo "run-all.sh: nothing listens on port $port" >&2
  return 1
}

# The footprint's targets. The shared libraries beyond the C and C++ runtimes that each daemon loaded at commit
# 2e68ef2, before the daemons' crypto moved from OpenSSL to nettle, on the bench machine (Debian 12, x86-64);
# they are to be at least 4 MB (4 000 000 B) smaller.
libraries_before_plcnet=15514752
libraries_before_device=15744856
libraries_smaller_by=4000000
dirty_idle_limit_kb=2048
dirty_loaded_limit_kb=4096
size_optimized_limit_percent=60
# "met" when the value is at most the limit.
verdict() { if awk -v v="$1" -v l="$2" 'BEGIN {exit !(v <= l)}'; then echo met; else echo '**missed**'; fi; }
# The shared libraries a running process has mapped: "size name" a line, size of the file in bytes.
loaded_libraries() {
  awk '$6 ~ /\.so(\.[0-9]+)*$/ {print $6}' "/proc/$1/maps" | sort -u | while read -r path; do
    echo "$(stat -L -c %s "$path") $(basename "$path")"
  done
}
# The C and C++ runtimes every program on the device has anyway.
is_runtime() { case "$1" in libc.so* | libm.so* | libgcc_s.so* | libstdc++.so* | ld-linux*) return 0 ;; esac; return 1; }
library_rows() { # program name, pid, its libraries' sum beyond the runtimes before
  local name=$1 size library beyond=0 listed=()
  while read -r size library; do
    listed+=("$library $(numfmt --grouping "$size")")
    is_runtime "$library" || beyond=$((beyond + size))
  done < <(loaded_libraries "$2")
  local limit=$(($3 - libraries_smaller_by))
  row "footprint: shared libraries" "$name: every library it loads, file size in bytes" "$(printf '%s, ' "${listed[@]}" | sed 's/, $//')"
  row "footprint: shared libraries" "$name: sum beyond libc, libm, libgcc and libstdc++" \
    "$(numfmt --grouping "$beyond") B, $(numfmt --grouping $(($3 - beyond))) B less than at 2e68ef2 (target: at most $(numfmt --grouping "$limit") B: $(verdict "$beyond" "$limit"))"
}

rows=()
row() { rows+=("| $1 | $2 | $3 |"); }
raw() { printf '\n### %s\n\n```\n%s\n```\n' "$1" "$(cat "$2")" >> "$work/raw.md"; }
: > "$work/raw.md"

# ---------------------------------------------------------------------------------------------
progress "installing what is missing"
bash "$top/tools/scripts/install-deps.sh" > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
if everything && ! command -v gnuplot > /dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnuplot-nox > "$work/install.log" 2>&1 ||
    { apt-get update > /dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends gnuplot-nox > "$work/install.log" 2>&1; } ||
    { cat "$work/install.log" >&2; exit 1; }
fi

progress "building in $build (Release)"
if [ -f "$build/CMakeCache.txt" ]; then
  configured=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  sanitized=$(sed -n 's/^ENABLE_SANITIZERS:BOOL=//p' "$build/CMakeCache.txt")
  if [ "$configured" != Release ] || [ "$sanitized" = ON ]; then
    echo "run-all.sh: $build is a $configured build${sanitized:+ (sanitizers $sanitized)}; give a Release build dir or a new one" >&2
    exit 2
  fi
  cmake -S "$top" -B "$build" -DBUILD_BENCH=ON > "$work/configure.log" 2>&1
else
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCH=ON > "$work/configure.log" 2>&1
fi || { cat "$work/configure.log" >&2; exit 1; }
bench_targets=$(sed -n 's/^ *add_executable(\([A-Za-z0-9_-]*\).*/\1/p' "$top"/bench/*/CMakeLists.txt)
if everything; then
  targets="plcnetEndpoint deviceEndpoint plcsim ubus-standin-bus device-services loadgen $bench_targets"
elif footprint; then
  targets="plcnetEndpoint deviceEndpoint plcsim ubus-standin-bus device-services loadgen overview_bench"
else
  targets="deviceEndpoint ubus-standin-bus device-services loadgen bare_bridge"
fi
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets > "$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }

plcnet_bin="$build/plcnet/plcnetEndpoint"
device_bin="$build/device/deviceEndpoint"
bench_bin() { find "$build/bench" -maxdepth 2 -type f -name "$1" -perm -u+x | head -1; }

# ---------------------------------------------------------------------------------------------
if footprint; then
progress "binary sizes"
size_row() { # program, label; the stripped size is left in stripped_size
  local name
  name=$(basename "$1")
  strip --strip-all -o "$work/$name.stripped" "$1"
  stripped_size=$(stat -c %s "$work/$name.stripped")
  row "binary size" "$name ($2)" \
    "$(numfmt --grouping "$stripped_size") B stripped ($(stat -c %s "$1" | numfmt --grouping) B as built)"
}
size_row "$plcnet_bin" "Release"
plcnet_release_size=$stripped_size
size_row "$device_bin" "Release"
device_release_size=$stripped_size
size_share_row() { # program name, Release size, SIZE_OPTIMIZED size
  local percent
  percent=$(awk -v s="$3" -v r="$2" 'BEGIN {printf "%.1f", 100 * s / r}')
  row "footprint: binary size" "$1: SIZE_OPTIMIZED against Release, stripped" \
    "$percent % (target: at most $size_optimized_limit_percent %: $(verdict "$percent" "$size_optimized_limit_percent"))"
}
# The build tuned for the device's flash, where the project offers it.
if grep -qs 'SIZE_OPTIMIZED\|SizeOptimized' "$top/CMakeLists.txt"; then
  size_build="${build}-size"
  progress "building the size-optimised daemons in $size_build"
  { cmake -S "$top" -B "$size_build" -DCMAKE_BUILD_TYPE=Release -DSIZE_OPTIMIZED=ON -DBUILD_TESTING=OFF -DBUILD_BENCH=OFF &&
    cmake --build "$size_build" -j"$(nproc)" --target plcnetEndpoint deviceEndpoint; } > "$work/size-build.log" 2>&1 ||
    { tail -40 "$work/size-build.log" >&2; exit 1; }
  size_row "$size_build/plcnet/plcnetEndpoint" "Release, SIZE_OPTIMIZED=ON"
  size_share_row plcnetEndpoint "$plcnet_release_size" "$stripped_size"
  size_row "$size_build/device/deviceEndpoint" "Release, SIZE_OPTIMIZED=ON"
  size_share_row deviceEndpoint "$device_release_size" "$stripped_size"
fi
fi # footprint

# ---------------------------------------------------------------------------------------------
# overview_bench uses a test bed with a fixed id: never two runs at once.
overview_busy() { ip netns list | grep -q '^plcsim-ovbench\b'; }
network_label() { if [ "$1" = ghn ]; then echo G.hn; else echo HomePlug AV; fi; }
# Runs overview_bench once it has its test bed to itself; output in $1.
overview_bench_run() {
  local log=$1
  shift
  for attempt in $(seq 120); do
    overview_busy || break
    [ "$attempt" = 1 ] && progress "waiting (at most 10 minutes) for another run of overview_bench to finish"
    sleep 5
  done
  if overview_busy; then
    echo "overview_bench not run: another run still holds its test bed" > "$log"
    return 0
  fi
  echo ovbench >> "$work/testbeds"
  run_group "$log" "$(bench_bin overview_bench)" "$@" --endpoint "$plcnet_bin" --sim "$build/tools/plcsim/plcsim" || true
  sed -i '/^ovbench$/d' "$work/testbeds"
}
soak_overviews=2000
# plcnetEndpoint's private dirty memory idle and after the overviews of overview_bench's --soak, from its output.
dirty_row() { # network
  local label adapters idle after last
  label=$(network_label "$1")
  read -r adapters idle after < <(awk '$1 == "dirty" {printf "%s %s", $2, $4; for (i = 5; i + 2 <= NF; i += 3) printf " %s", $(i + 2); print ""}' \
    "$work/concurrent-$1-64.txt")
  if [ -z "$after" ]; then
    row "footprint: private dirty memory" "plcnetEndpoint ($label)" "overview_bench failed, see the raw output"
    return 0
  fi
  last=${after##* }
  row "footprint: private dirty memory" "plcnetEndpoint ($label), $adapters adapters: idle / after $soak_overviews overviews from 8 clients" \
    "$idle kB / $last kB (every quarter: $after kB; targets: at most $dirty_idle_limit_kb / $dirty_loaded_limit_kb kB: $(verdict "$idle" "$dirty_idle_limit_kb") / $(verdict "$last" "$dirty_loaded_limit_kb"))"
}
if [ "$only" = footprint ]; then
  for network in hpav ghn; do
    progress "plcnetEndpoint's memory on $(network_label "$network") over $soak_overviews overviews at 64 adapters"
    overview_bench_run "$work/concurrent-$network-64.txt" --requests 0 --sizes 64 --network "$network" --soak "$soak_overviews"
    raw "overview_bench --network $network --soak $soak_overviews" "$work/concurrent-$network-64.txt"
    dirty_row "$network"
  done
fi
if everything; then
for network in hpav ghn; do
  progress "overview latency on $(network_label "$network") at 1, 8, 32 and 64 adapters ($overview_requests requests each)"
  overview_bench_run "$work/overview-$network.txt" --requests "$overview_requests" --sizes 1,8,32,64 --network "$network"
  raw "overview_bench --network $network" "$work/overview-$network.txt"
  # adapters, min, median, p99, devices found, CPU ms per request, RSS after the run
  awk '$1 ~ /^[0-9]+$/ && NF >= 9 {print $1, $3, $4, $5, $2, $6, $9}' "$work/overview-$network.txt" \
    > "$work/overview-$network.dat"
  while read -r adapters minimum median p99 devices cpu rss_end; do
    row "overview latency ($(network_label "$network"))" "$adapters adapter(s), $devices found: min / median / p99" \
      "$minimum / $median / $p99 ms (CPU $cpu ms per request, RSS $rss_end kB after the run)"
  done < "$work/overview-$network.dat"
  [ -s "$work/overview-$network.dat" ] ||
    row "overview latency ($(network_label "$network"))" "overview_bench" "failed, see the raw output"
done

if [ -s "$work/overview-hpav.dat" ] || [ -s "$work/overview-ghn.dat" ]; then
  lines=()
  for network in hpav ghn; do
    [ -s "$work/overview-$network.dat" ] || continue
    dash=1
    [ "$network" = ghn ] && dash=2
    label=$(network_label "$network")
    lines+=("\"$work/overview-$network.dat\" using 1:2 with linespoints dashtype $dash title \"$label minimum\"")
    lines+=("\"$work/overview-$network.dat\" using 1:3 with linespoints dashtype $dash title \"$label median\"")
    lines+=("\"$work/overview-$network.dat\" using 1:4 with linespoints dashtype $dash title \"$label 99th percentile\"")
  done
  {
    echo 'set terminal pngcairo size 860,500 font ",10"'
    echo "set output \"$plot\""
    echo 'set title "GetNetworkOverview latency against the number of simulated adapters"'
    echo 'set xlabel "adapters"'
    echo 'set ylabel "latency [ms]"'
    echo 'set key bottom right'
    echo 'set grid'
    echo 'set xrange [0:66]'
    echo 'set yrange [0:*]'
    echo 'set xtics (1, 8, 16, 32, 48, 64)'
    printf 'plot %s' "${lines[0]}"
    printf ', \\\n     %s' "${lines[@]:1}"
    echo
  } > "$work/plot.gp"
  gnuplot "$work/plot.gp" 2> "$work/gnuplot.log" ||
    { sed -i 's/^set terminal pngcairo.*/set terminal png size 860,500/' "$work/plot.gp" && gnuplot "$work/plot.gp"; }
fi

# Concurrent clients: at 5 adapters, then at 64 with 2000 further overviews for the memory figure.
concurrent_clients=1,4,8,32
for network in hpav ghn; do
  label=$(network_label "$network")
  progress "overview latency on $label with $concurrent_clients clients at once at 5 and 64 adapters"
  overview_bench_run "$work/concurrent-$network-5.txt" --requests 0 --sizes 5 --network "$network" \
    --clients "$concurrent_clients"
  overview_bench_run "$work/concurrent-$network-64.txt" --requests 0 --sizes 64 --network "$network" \
    --clients "$concurrent_clients" --soak "$soak_overviews"
  cat "$work/concurrent-$network-5.txt" "$work/concurrent-$network-64.txt" > "$work/concurrent-$network.txt"
  raw "overview_bench --network $network, concurrent clients" "$work/concurrent-$network.txt"
  # adapters, clients, min, median, max, max against twice the single client's median plus 10 %, failed requests
  awk '$1 == "concurrent" {print $2, $3, $4, $5, $6, (NF > 8 ? $NF : "-"), $8}' "$work/concurrent-$network.txt" |
    sed 's/) / /' > "$work/concurrent-$network.dat"
  while read -r adapters clients minimum median maximum ratio failed; do
    row "overview latency, clients at once ($label)" "$adapters adapters, $clients client(s), each its own address: min / median / max" \
      "$minimum / $median / $maximum ms (max / (2 x single median + 10 %) = $ratio; failed requests: $failed)"
  done < "$work/concurrent-$network.dat"
  [ -s "$work/concurrent-$network.dat" ] ||
    row "overview latency, clients at once ($label)" "overview_bench" "failed, see the raw output"
  # In this shell, not a pipeline's subshell, so that the rows stay.
  while read -r adapters idle after; do
    last=${after##* }
    row "resident memory, plcnetEndpoint ($label)" "$adapters adapters: idle / after overviews from 8 clients at once" \
      "$idle kB / $(tr ' ' '\n' <<< "$after" | sed 's/:/ overviews: /; s/$/ kB/' | paste -sd, - | sed 's/,/, /g') (last minus idle: $((${last#*:} - idle)) kB)"
  done < <(awk '$1 == "rss" {printf "%s %s", $2, $4; for (i = 5; i + 2 <= NF; i += 3) printf " %s:%s", $(i + 1), $(i + 2); print ""}' \
    "$work/concurrent-$network.txt")
  dirty_row "$network"
done

if [ -s "$work/concurrent-hpav.dat" ] || [ -s "$work/concurrent-ghn.dat" ]; then
  lines=()
  for network in hpav ghn; do
    [ -s "$work/concurrent-$network.dat" ] || continue
    label=$(network_label "$network")
    for adapters in 5 64; do
      awk -v a="$adapters" '$1 == a' "$work/concurrent-$network.dat" > "$work/concurrent-$network-$adapters.dat"
      [ -s "$work/concurrent-$network-$adapters.dat" ] || continue
      lines+=("\"$work/concurrent-$network-$adapters.dat\" using 2:4 with linespoints title \"$label, $adapters adapters, median\"")
      lines+=("\"$work/concurrent-$network-$adapters.dat\" using 2:5 with linespoints dashtype 2 title \"$label, $adapters adapters, max\"")
    done
  done
  {
    echo 'set terminal pngcairo size 860,500 font ",10"'
    echo "set output \"$concurrent_plot\""
    echo 'set title "GetNetworkOverview latency against the number of clients asking at once"'
    echo 'set xlabel "clients asking at once"'
    echo 'set ylabel "latency [ms]"'
    echo 'set key top left'
    echo 'set grid'
    echo 'set logscale x 2'
    echo 'set xtics (1, 4, 8, 32)'
    echo 'set yrange [0:*]'
    printf 'plot %s' "${lines[0]}"
    printf ', \\\n     %s' "${lines[@]:1}"
    echo
  } > "$work/concurrent-plot.gp"
  gnuplot "$work/concurrent-plot.gp" 2> "$work/gnuplot-concurrent.log" ||
    { sed -i 's/^set terminal pngcairo.*/set terminal png size 860,500/' "$work/concurrent-plot.gp" && gnuplot "$work/concurrent-plot.gp"; }
fi

fi # everything

# ---------------------------------------------------------------------------------------------
if plcnet_runs; then
  progress "daemons on a simulated network and the stand-in bus"
  "$top/tools/testbed/testbed-down" --quiet --id "$testbed_id" 2>/dev/null || true
  interface=$("$top/tools/testbed/testbed-up" --id "$testbed_id" --sim "$build/tools/plcsim/plcsim" \
    "$top/tools/plcsim/scenarios/mixed-homeplug-av.json" | head -1)
else
  progress "deviceEndpoint and the stand-in bus"
fi
bus="$work/ubus.sock"
start_group "$work/bus.log" "$build/tools/ubusbus/ubus-standin-bus" -s "$bus"
start_group "$work/services.log" "$build/tools/deviceservices/device-services" -s "$bus" -f "$work/services.json" \
  --ready-file "$work/services.ready"
for _ in $(seq 50); do [ -f "$work/services.ready" ] && break; sleep 0.1; done
plcnet_port=$(free_port 38100)
# One daemon after the other, so that each start-up is timed alone.
if plcnet_runs; then
  start_timed "$work/plcnet.log" "$plcnet_port" "$plcnet_bin" -p "$plcnet_port" -n hpav -i "$interface"
  plcnet_pid=$last_pid
  plcnet_startup_ms=$startup_ms
fi
device_port=$(free_port $((plcnet_port + 1)))
start_timed "$work/device.log" "$device_port" "$device_bin" -p "$device_port" --ubus-socket "$bus"
device_pid=$last_pid
device_startup_ms=$startup_ms

if footprint; then
progress "idle CPU, memory and wake-ups over $idle_seconds s"
sleep 1
plcnet_idle_rss=$(rss_kb "$plcnet_pid")
device_idle_rss=$(rss_kb "$device_pid")
plcnet_ticks=$(cpu_ticks "$plcnet_pid")
device_ticks=$(cpu_ticks "$device_pid")
plcnet_ns=$(cpu_ns "$plcnet_pid")
device_ns=$(cpu_ns "$device_pid")
plcnet_switches=$(switches "$plcnet_pid")
device_switches=$(switches "$device_pid")
sleep "$idle_seconds"
wakeups_per_minute() { # pid, switches before
  awk -v a="$2" -v b="$(switches "$1")" -v s="$idle_seconds" 'BEGIN {printf "%.1f", (b - a) * 60 / s}'
}
row "footprint: idle wake-ups" "plcnetEndpoint / deviceEndpoint, per minute (context switches of all threads over $idle_seconds s, no request)" \
  "$(wakeups_per_minute "$plcnet_pid" "$plcnet_switches") / $(wakeups_per_minute "$device_pid" "$device_switches")"
row "footprint: start-up" "plcnetEndpoint / deviceEndpoint: from the start to a port that takes a connection" \
  "$plcnet_startup_ms / $device_startup_ms ms"
plcnet_idle_dirty=$(dirty_kb "$plcnet_pid")
device_idle_dirty=$(dirty_kb "$device_pid")
library_rows plcnetEndpoint "$plcnet_pid" "$libraries_before_plcnet"
library_rows deviceEndpoint "$device_pid" "$libraries_before_device"
fi # footprint
if everything; then
tick_ms=$(awk -v hz="$(getconf CLK_TCK)" 'BEGIN {print 1000 / hz}')
idle_figures() { # pid, ticks before, ns before
  awk -v a="$2" -v b="$(cpu_ticks "$1")" -v t="$tick_ms" -v na="$3" -v nb="$(cpu_ns "$1")" -v s="$idle_seconds" \
    'BEGIN {printf "%g ms from utime + stime (clock tick %g ms); %.3f ms on a CPU by schedstat = %.4f %% of one core", (b - a) * t, t, (nb - na) / 1e6, (nb - na) / 1e7 / s}'
}
row "idle CPU" "plcnetEndpoint over $idle_seconds s, no request" "$(idle_figures "$plcnet_pid" "$plcnet_ticks" "$plcnet_ns")"
row "idle CPU" "deviceEndpoint over $idle_seconds s, no request" "$(idle_figures "$device_pid" "$device_ticks" "$device_ns")"
row "threads" "plcnetEndpoint / deviceEndpoint" "$(threads "$plcnet_pid") / $(threads "$device_pid")"
fi # everything

# One load run: label, port, path, extra loadgen options; prints the figures line.
load() {
  local log="$work/load-$1.txt"
  shift
  local port=$1 path=$2
  shift 2
  run_group "$log" "$build/tools/loadgen/loadgen" --port "$port" --request "GET:$path" --requests "$load_requests" \
    --connections "$load_connections" --keep-alive --keepalive-batch 0 --slow 0 --hostile 0 "$@" || true
  grep '^requests=' "$log" || cat "$log"
}
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<< "$2"; }

if footprint; then
  progress "deviceEndpoint's memory over $load_requests LedSettingsGet"
  led_load=$(load footprint-led "$device_port" /deviceapi/v0/LedSettingsGet/json)
  device_loaded_dirty=$(dirty_kb "$device_pid")
  row "footprint: private dirty memory" "deviceEndpoint: idle / after $load_requests LedSettingsGet ($load_connections connections, keep-alive)" \
    "$device_idle_dirty kB / $device_loaded_dirty kB (targets: at most $dirty_idle_limit_kb / $dirty_loaded_limit_kb kB: $(verdict "$device_idle_dirty" "$dirty_idle_limit_kb") / $(verdict "$device_loaded_dirty" "$dirty_loaded_limit_kb"); failed requests: $(field failed "$led_load"))"
  row "footprint: private dirty memory" "plcnetEndpoint on the mixed HomePlug AV network: idle" \
    "$plcnet_idle_dirty kB (target: at most $dirty_idle_limit_kb kB: $(verdict "$plcnet_idle_dirty" "$dirty_idle_limit_kb"))"
fi

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Requests per second of a daemon endpoint and of the bare server answering its bytes, keep-alive
# and with one connection per request: $load_rounds alternating rounds of each, the median counts.
# The daemon's resident memory after its first 10 000 requests is kept in <name>_loaded_rss.
compare() {
  local name=$1 port=$2 path=$3 pid=$4 label=$6
  local endpoint
  endpoint=$(cut -d/ -f4 <<< "$path")
  local body="$work/body-$name"
  curl -s -o "$body" "http://127.0.0.1:$port$path"
  local bare_port
  bare_port=$(free_port $((port + 10)))
  start_group "$work/bare-$name.log" "$(bench_bin bare_mhd)" --port "$bare_port" --body-file "$body"
  local bare_pid=$last_pid
  wait_for_http "$bare_port"
  local mode round daemon bare
  for mode in keep-alive close; do
    local option=()
    [ "$mode" = close ] && option=(--close)
    : > "$work/rps-daemon" && : > "$work/rps-bare" && : > "$work/p99-daemon" && : > "$work/p99-bare"
    local failed=0
    for round in $(seq "$load_rounds"); do
      daemon=$(load "$name-$mode-$round" "$port" "$path" "${option[@]}")
      if [ "$mode" = keep-alive ] && [ "$round" = 1 ]; then
        printf -v "${name}_loaded_rss" '%s' "$(rss_kb "$pid")"
      fi
      bare=$(load "$name-bare-$mode-$round" "$bare_port" "$path" "${option[@]}")
      echo "$name $mode round $round daemon: $daemon" >> "$work/http.txt"
      echo "$name $mode round $round bare:   $bare" >> "$work/http.txt"
      field rps "$daemon" >> "$work/rps-daemon"
      field rps "$bare" >> "$work/rps-bare"
      field p99_ms "$daemon" >> "$work/p99-daemon"
      field p99_ms "$bare" >> "$work/p99-bare"
      failed=$((failed + $(field failed "$daemon") + $(field failed "$bare")))
    done
    local daemon_rps bare_rps ratio
    daemon_rps=$(median < "$work/rps-daemon")
    bare_rps=$(median < "$work/rps-bare")
    ratio=$(awk -v d="$daemon_rps" -v b="$bare_rps" 'BEGIN {if (b > 0) printf "%.2f", d / b; else print "n/a"}')
    row "HTTP requests/s" "$endpoint on $label; $mode, $load_connections connections" \
      "$daemon_rps vs bare libmicrohttpd $bare_rps: ratio **$ratio** (p99 $(median < "$work/p99-daemon") vs $(median < "$work/p99-bare") ms; failed requests: $failed)"
  done
  stop_group "$bare_pid"
  printf -v "$5" '%s' "$(wc -c < "$body")"
}

# deviceEndpoint's bus path against the plainest HTTP-to-bus bridge (bench/bare_bridge: bare libmicrohttpd and the
# project's own bus client making LedSettingsGet's "uci get" on the HTTP thread), over the same bus daemon and
# services, one connection per request, with one and with $load_connections clients at once; $load_rounds
# alternating rounds of each, the median counts.
bridge_compare() { # daemon port, bus socket
  local port=$1 bus_socket=$2 bridge_port
  bridge_port=$(free_port $((port + 20)))
  start_group "$work/bare-bridge.log" "$(bench_bin bare_bridge)" --port "$bridge_port" --ubus-socket "$bus_socket"
  local bridge_pid=$last_pid
  wait_for_http "$bridge_port"
  local clients round daemon bridge daemon_rps bridge_rps ratio failed
  for clients in 1 "$load_connections"; do
    : > "$work/bridge-rps-daemon" && : > "$work/bridge-rps-bare" && : > "$work/bridge-p50-daemon" && : > "$work/bridge-p50-bare"
    failed=0
    for round in $(seq "$load_rounds"); do
      daemon=$(load "bridge-daemon-$clients-$round" "$port" /deviceapi/v0/LedSettingsGet/json --close --connections "$clients")
      bridge=$(load "bridge-bare-$clients-$round" "$bridge_port" /uci/get --close --connections "$clients")
      echo "LedSettingsGet, $clients client(s), round $round, deviceEndpoint: $daemon" >> "$work/bridge.txt"
      echo "LedSettingsGet, $clients client(s), round $round, bare bridge:    $bridge" >> "$work/bridge.txt"
      field rps "$daemon" >> "$work/bridge-rps-daemon"
      field rps "$bridge" >> "$work/bridge-rps-bare"
      field p50_ms "$daemon" >> "$work/bridge-p50-daemon"
      field p50_ms "$bridge" >> "$work/bridge-p50-bare"
      failed=$((failed + $(field failed "$daemon") + $(field failed "$bridge")))
    done
    daemon_rps=$(median < "$work/bridge-rps-daemon")
    bridge_rps=$(median < "$work/bridge-rps-bare")
    ratio=$(awk -v d="$daemon_rps" -v b="$bridge_rps" 'BEGIN {if (b > 0) printf "%.2f", d / b; else print "n/a"}')
    row "bus path" "LedSettingsGet on deviceEndpoint against the bare bridge; new connection per request, $clients client(s)" \
      "$daemon_rps vs $bridge_rps requests/s: ratio **$ratio** (median latency $(median < "$work/bridge-p50-daemon") vs $(median < "$work/bridge-p50-bare") ms; failed requests: $failed)"
  done
  stop_group "$bridge_pid"
}

if everything; then
progress "HTTP requests per second against bare libmicrohttpd"
plcnet_body_bytes=0 device_body_bytes=0 plcnet_loaded_rss='' device_loaded_rss=''
: > "$work/http.txt"
compare plcnet "$plcnet_port" /plcnetapi/v0/IdentifyDeviceStop/json "$plcnet_pid" plcnet_body_bytes \
  "plcnetEndpoint (routing, protobuf parse, glue mutex, JSON answer; no frame sent)"
compare device "$device_port" /deviceapi/v0/LedSettingsGet/json "$device_pid" device_body_bytes \
  "deviceEndpoint (routing, one uci get through the stand-in ubus bus, JSON answer)"
raw "loadgen ($load_rounds rounds, requests=$load_requests, connections=$load_connections; answers of $plcnet_body_bytes and $device_body_bytes bytes)" "$work/http.txt"
fi # everything

if [ "$only" != footprint ]; then
  progress "deviceEndpoint's bus path against the bare bridge"
  : > "$work/bridge.txt"
  bridge_compare "$device_port" "$bus"
  raw "LedSettingsGet against bare_bridge ($load_rounds rounds, requests=$load_requests each)" "$work/bridge.txt"
fi

stop_group "$device_pid"
if ! everything; then
  printf '| Benchmark | Figure | Value |\n|---|---|---|\n'
  printf '%s\n' "${rows[@]}"
  if [ "$out_given" = 1 ]; then
    title="deviceEndpoint's bus path"
    [ "$only" = footprint ] && title="Footprint of the daemons"
    { echo "# $title, commit $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)"
      echo; printf '| Benchmark | Figure | Value |\n|---|---|---|\n'; printf '%s\n' "${rows[@]}"; cat "$work/raw.md"; } > "$out"
  fi
  plcnet_runs && stop_group "$plcnet_pid"
  exit 0
fi
row "resident memory" "plcnetEndpoint idle / after 10 000 requests" "$plcnet_idle_rss kB / ${plcnet_loaded_rss:-?} kB"
row "resident memory" "deviceEndpoint idle / after 10 000 requests" "$device_idle_rss kB / ${device_loaded_rss:-?} kB"
stop_group "$plcnet_pid"
"$top/tools/testbed/testbed-down" --quiet --id "$testbed_id" 2>/dev/null || true

# ---------------------------------------------------------------------------------------------
progress "the other benchmarks"
headline() { # bench label, figure text, value
  row "$1" "$2" "$3"
}
run_known_bench() {
  local name=$1 path
  shift
  path=$(bench_bin "$name")
  [ -n "$path" ] || return 0
  local log="$work/$name.txt" status=0
  start_group "$log" "$path" "$@"
  # The namespaces and test beds these two make are named after their process id.
  [ "$name" = bench_packet_io ] && echo "$last_pid" >> "$work/packet_io_pids"
  [ "$name" = bench_rename ] && echo "rb$((last_pid % 100000))" >> "$work/testbeds"
  wait "$last_pid" || status=$?
  raw "$name $*" "$log"
  [ "$status" = 0 ] || headline "$name" "run" "failed with status $status, see the raw output"
  return 0
}
known="overview_bench bare_mhd bare_bridge"

run_known_bench bench_packet_io
known+=" bench_packet_io"
if [ -f "$work/bench_packet_io.txt" ]; then
  # filter, traffic (one or more words), then six numbers.
  awk '$1 ~ /^(none|vesk)$/ && NF >= 8 {
         traffic = $2; for (i = 3; i <= NF - 6; ++i) traffic = traffic " " $i
         printf "raw 60-byte frames over a veth pair, filter %s, %s traffic|%s sent/s, %s received/s (CPU %s / %s us per 1000 sent / received)\n",
                $1, traffic, $(NF - 4), $(NF - 2), $(NF - 1), $NF
       }' "$work/bench_packet_io.txt" > "$work/packet_io.rows"
  while IFS='|' read -r figure value; do headline bench_packet_io "$figure" "$value"; done < "$work/packet_io.rows"
fi

for name in bench_hpav_parse bench_ghn_parse bench_ubus_call; do
  run_known_bench "$name" 1
  known+=" $name"
  [ -f "$work/$name.txt" ] || continue
  # Every "text: number unit" line is a figure.
  grep -E ': [0-9]' "$work/$name.txt" | while IFS= read -r line; do
    echo "${line%%: *}|${line#*: }"
  done > "$work/$name.rows"
  while IFS='|' read -r figure value; do headline "$name" "$figure" "$value"; done < "$work/$name.rows"
done

run_known_bench bench_rename 3 1000
known+=" bench_rename"
if [ -f "$work/bench_rename.txt" ]; then
  grep -E '^[A-Za-z].* min .* median .* max ' "$work/bench_rename.txt" | while IFS= read -r line; do
    family=$(sed 's/ *min .*//' <<< "$line")
    echo "SetUserDeviceName end to end, $family, simulated restart 1000 ms|$(sed 's/^.* min /min /; s/  (next.*//; s/  */ /g' <<< "$line")"
  done > "$work/rename.rows"
  while IFS='|' read -r figure value; do headline bench_rename "$figure" "$value"; done < "$work/rename.rows"
fi

# Benchmarks added later: run without arguments (at most 15 minutes); the last line of their
# output is the headline.
for name in $bench_targets; do
  case " $known " in *" $name "*) continue ;; esac
  status=0
  run_group "$work/$name.txt" timeout 900 "$(bench_bin "$name")" || status=$?
  raw "$name" "$work/$name.txt"
  if [ "$status" = 0 ]; then
    headline "$name" "last line of its output" "$(grep -v '^ *$' "$work/$name.txt" | tail -1)"
  else
    headline "$name" "run" "failed with status $status, see the raw output"
  fi
done

# ---------------------------------------------------------------------------------------------
table=$(
  echo "| Benchmark | Figure | Value |"
  echo "|---|---|---|"
  printf '%s\n' "${rows[@]}"
)
commit=$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo unknown)
{
  echo "# Benchmark results"
  echo
  echo "Run of \`bench/run-all.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, Release build;"
  echo "$(nproc) cores ($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)), kernel $(uname -r),"
  echo "$(g++ --version | head -1), load average before the run: $load_before."
  echo "Overview figures: $overview_requests requests per size with \`overview_bench\` (simulated HomePlug AV and"
  echo "G.hn networks, one local and n - 1 remote adapters, \`plcnetEndpoint\` on the host end of a veth pair)."
  echo "HTTP figures: \`loadgen\`, $load_requests requests over $load_connections connections to 127.0.0.1, against"
  echo "\`bare_mhd\` (libmicrohttpd with the daemons' flags answering the same bytes); the ratio is daemon / bare."
  echo
  echo "$table"
  if [ -f "$plot" ]; then
    echo
    echo "![Overview latency against the number of adapters]($(basename "$plot"))"
  fi
  if [ -f "$concurrent_plot" ]; then
    echo
    echo "![Overview latency against the number of clients asking at once]($(basename "$concurrent_plot"))"
  fi
  echo
  echo "## Raw outputs"
  cat "$work/raw.md"
} > "$out"
echo "$table"
if [ -f "$plot" ]; then progress "written to $out and $plot"; else progress "written to $out (no plot)"; fi
