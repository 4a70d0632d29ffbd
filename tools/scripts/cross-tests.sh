#!/usr/bin/env bash
# cross-tests.sh ARCH [NATIVE_BUILD]: checks the daemons on a foreign CPU.
#
#   ARCH          armhf (32-bit little-endian ARM) or s390x (64-bit big-endian IBM Z)
#   NATIVE_BUILD  a built native tree (default build-test) whose plcsim and plcnetEndpoint serve the armhf
#                 test bed comparison
#
# Builds the codec, engine, monitor, device-task, bus-wire and HTTP-server tests with Debian's cross compiler
# for ARCH and runs them under qemu-user. For armhf it also builds the whole plcnetEndpoint and runs it under
# qemu on the test bed (as root): its overview of the mixed HomePlug AV scenario must equal the native daemon's
# byte for byte, and renames must succeed.
#
# The target's libraries come from Debian's packages for ARCH, fetched with a private apt state (the host's
# package lists and architectures stay untouched) and unpacked into a sysroot in the build folder, so that no
# version skew between the host's and the target's packages can stop the install. The protobuf library is taken
# at exactly the version of the host's protoc, which generates the target's code.
#
# Output: build-cross-ARCH/ under the source tree, made anew on each run. Each step prints its wall time.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
arch=${1:?usage: cross-tests.sh armhf|s390x [native build dir]}
native=${2:-$top/build-test}
case "$arch" in
  armhf) qemu="qemu-arm-static" ;;
  s390x) qemu="qemu-s390x-static" ;;
  *) echo "cross-tests.sh: unknown architecture $arch (armhf or s390x)" >&2; exit 2 ;;
esac
build=$top/build-cross-$arch
sysroot=$build/sysroot
apt_root=$build/apt
jobs=$(nproc)

step_start=$SECONDS
step() {
  echo "== cross-tests $arch: $1"
  step_start=$SECONDS
}
step_done() { echo "== cross-tests $arch: $1 took $((SECONDS - step_start)) s"; }

# The target's -dev packages. Both crypto libraries the daemons may link (OpenSSL and nettle), libpcap for the
# filter tests, libxml2, libpng and libcurl because a build with tests configures the tools that need them.
target_packages=(
  libc6-dev libstdc++-12-dev
  libmicrohttpd-dev "libprotobuf-dev=$(dpkg-query -W -f='${Version}' protobuf-compiler)"
  libboost-program-options-dev libjsoncpp-dev libssl-dev nettle-dev
  libgtest-dev libgmock-dev libpcap-dev libxml2-dev libpng-dev libcurl4-openssl-dev
)

make_sysroot() {
  mkdir -p "$apt_root"/{lists/partial,archives/partial,sources.list.d,preferences.d} "$sysroot"
  : > "$apt_root/status"
  # The host's package sources (the target's lists and packages come from the same archive).
  cp /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list "$apt_root/sources.list.d/" 2>/dev/null || true
  if [ -f /etc/apt/sources.list ]; then cp /etc/apt/sources.list "$apt_root/sources.list.d/host.list"; fi
  cat > "$apt_root/apt.conf" <<EOF
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Install-Recommends "false";
Dir::State "$apt_root";
Dir::State::lists "$apt_root/lists";
Dir::State::status "$apt_root/status";
Dir::Cache "$apt_root";
Dir::Cache::archives "$apt_root/archives";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_root/sources.list.d";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$apt_root/preferences.d";
EOF
  export APT_CONFIG=$apt_root/apt.conf
  apt-get -q update > "$apt_root/update.log"
  apt-get -q -y install --download-only "${target_packages[@]}" > "$apt_root/download.log"
  unset APT_CONFIG
  for package in "$apt_root"/archives/*.deb; do
    dpkg-deb --fsys-tarfile "$package" | tar -x -C "$sysroot" --exclude='./usr/share/doc*' --exclude='./usr/share/man*'
  done
  # Links to absolute paths (libz.so -> /lib/...) would leave the sysroot: they are made relative.
  while IFS= read -r -d '' link; do
    ln -sfnr "$sysroot$(readlink "$link")" "$link"
  done < <(find "$sysroot" -type l -lname '/*' -print0)
  echo "$(find "$apt_root/archives" -name "*.deb" | wc -l) packages, $(du -sh "$sysroot" | cut -f1)"
}

run_foreign() {
  "$qemu" -L "$sysroot" "$@"
}

# Nothing is kept from an earlier run: its compiler checks and pkg-config results name its sysroot.
rm -rf "$build"
step "sysroot of Debian $arch packages"
make_sysroot
step_done "sysroot"

step "configure and build"
cmake -S "$top" -B "$build" --toolchain "$top/cmake/toolchains/debian-$arch.cmake" -DCROSS_SYSROOT="$sysroot" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_C_FLAGS_DEBUG=-O1 -DBUILD_BENCH=OFF > "$build/configure.log"
targets=(common_tests engine_tests device_tests)
[ "$arch" = armhf ] && targets+=(plcnetEndpoint)
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
step_done "build"

# The test programs, each in one run. The device suites that start the bus stand-in, the device services or
# deviceEndpoint as programs of their own are left out: qemu-user cannot start a foreign program from a foreign
# one where binfmt is not registered, and those suites check no byte order beyond what the in-process bus-wire
# and glue suites check.
device_suites_with_programs=(AvailabilityCheckTest '*AnswerFaultTest' BusRestartTest DeviceEndpointsTest DeviceHttpTest
  FirmwareCheckTest JsonRequestsTest RequestBoundsEndpointTest ServiceFilesTest)
declare -A filters=([device_tests]="-$(printf '%s.*:' "${device_suites_with_programs[@]}")")
step "tests under $qemu"
for program in "${targets[@]}"; do
  [[ "$program" == *_tests ]] || continue
  echo "-- $program"
  log=$build/$program.log
  if (cd "$build/tests" && run_foreign "./$program" --gtest_brief=1 --gtest_filter="${filters[$program]:-*}") \
    > "$log" 2>&1; then
    grep -E '^\[(==========|  PASSED  |  SKIPPED )\]' "$log"
  else
    grep -Ev '^[0-9:]+ (DEBUG|INFO|WARNING|ERROR) ' "$log" | tail -200
    echo "cross-tests: $program failed on $arch (whole output in $log)" >&2
    exit 1
  fi
done
step_done "tests"

[ "$arch" = armhf ] || exit 0

# The whole daemon on the test bed: the native and the foreign plcnetEndpoint in turn on the same simulated network.
step "plcnetEndpoint under $qemu on the test bed"
bed_id=x$arch
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
daemon_pid=
stop_daemon() {
  [ -n "$daemon_pid" ] || return 0
  kill -TERM "$daemon_pid" 2>/dev/null || true
  local status=0
  wait "$daemon_pid" || status=$?
  daemon_pid=
  return $status
}
cleanup() {
  stop_daemon || true
  "$top/tools/testbed/testbed-down" --id "$bed_id" --quiet || true
}
trap cleanup EXIT
# Starts plcnetEndpoint (the command given) on the test bed's interfaces; returns once it answers HTTP.
start_daemon() {
  port=$(free_port)
  "$@" -p "$port" -n hpav -i "$interfaces" -l ERROR 2>> "$results/daemons.log" &
  daemon_pid=$!
  for ((try = 0; try < 300; try++)); do
    curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && return 0
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "cross-tests: plcnetEndpoint ($1) did not start" >&2
  return 1
}
call() { curl -sS --fail --max-time 120 "$@"; }
overview() { call -o "$1" "http://127.0.0.1:$port/plcnetapi/v0/GetNetworkOverview$2"; }
# A discovery run ends after 500 ms even when answers are still missing, which an emulated CPU on a busy machine
# can reach: every request discovers afresh, so a later one can be complete. The native daemon's overview counts
# once it repeats itself; the foreign daemon's is asked again (at most 10 times) until it equals the native one.
settled_overview() {
  local kind=$2
  overview "$1.$kind" "$([ "$kind" = json ] && echo /json)"
  for ((try = 1; try < 5; try++)); do
    overview "$1.again" "$([ "$kind" = json ] && echo /json)"
    if cmp -s "$1.$kind" "$1.again"; then break; fi
    mv "$1.again" "$1.$kind"
  done
  rm -f "$1.again"
}
matching_overview() {
  local kind
  for kind in pb json; do
    for ((try = 1; try <= 10; try++)); do
      overview "$1.$kind" "$([ "$kind" = json ] && echo /json)"
      if cmp -s "$2.$kind" "$1.$kind"; then break; fi
    done
    if ! cmp "$2.$kind" "$1.$kind"; then
      diff <(protoc --decode_raw < "$2.pb") <(protoc --decode_raw < "$1.pb") || true
      echo "cross-tests: the $arch overview ($kind) differs from the native one" >&2
      return 1
    fi
    echo "overview ($kind): $(stat -c %s "$1.$kind") bytes, the same as the native daemon's (request $try)"
  done
}

results=$build/testbed
mkdir -p "$results"
interfaces=$("$top/tools/testbed/testbed-up" --id "$bed_id" --sim "$native/tools/plcsim/plcsim" \
  "$top/tools/plcsim/scenarios/mixed-homeplug-av.json" | paste -sd' ')

start_daemon "$native/plcnet/plcnetEndpoint"
settled_overview "$results/native" pb
settled_overview "$results/native" json
stop_daemon

start_daemon "$qemu" -L "$sysroot" "$build/plcnet/plcnetEndpoint"
matching_overview "$results/$arch" "$results/native"

# A Thunder and a Panther adapter renamed through the foreign daemon, and the new names in its next overview.
for rename in 00:B0:52:20:00:02=Pantry 00:B0:52:20:00:04=Orchard; do
  answer=$(call --data "{\"macAddress\":\"${rename%=*}\",\"userDeviceName\":\"${rename#*=}\"}" \
    "http://127.0.0.1:$port/plcnetapi/v0/SetUserDeviceName/json")
  [ "$answer" = '{"result":"SUCCESS"}' ] || { echo "cross-tests: rename ${rename} answered $answer" >&2; exit 1; }
done
renamed() { grep -q '"userDeviceName":"Pantry"' "$1" && grep -q '"userDeviceName":"Orchard"' "$1"; }
for ((try = 1; try <= 10; try++)); do
  overview "$results/$arch-renamed.json" /json
  if renamed "$results/$arch-renamed.json"; then break; fi
done
renamed "$results/$arch-renamed.json" || { echo "cross-tests: the new names are missing from the overview" >&2; exit 1; }
stop_daemon
echo "renames: SUCCESS, and the new names in the next overview"
step_done "test bed"
