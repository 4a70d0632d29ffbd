#!/usr/bin/env bash
# Checks `cmake --install` of a build folder into scratch roots (DESTDIR):
#  - a system install (prefix /usr) puts the option files in /etc/default, and the units read them there and name
#    the README where it was installed;
#  - installing again keeps an option file its owner edited and puts the shipped template beside it (.dist);
#  - a private prefix writes nothing outside itself, and its units name the option files and README inside it.
# Usage: check-install.sh <build folder>
set -euo pipefail
build=$(cd "${1:?usage: check-install.sh <build folder>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

pass() { echo "ok: $*"; }
fail() { failures=$((failures + 1)); echo "FAIL: $*" >&2; }
expect() { # expect <description> <command...>
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}

install_into() { # install_into <root> <prefix>
  DESTDIR="$1" cmake --install "$build" --prefix "$2" > "$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install --prefix $2 into $1"; }
}

# Every unit reads its option file from `defaults` and names the README under `doc`, and both exist in `root`.
expect_units_agree() { # expect_units_agree <root> <unit folder> <defaults folder> <doc folder>
  local root=$1 units=$2 defaults=$3 doc=$4 unit
  for unit in plcnetEndpoint deviceEndpoint; do
    expect "$unit.service reads $defaults/$unit" grep -qx "EnvironmentFile=-$defaults/$unit" "$root$units/$unit.service"
    expect "$unit.service names $doc/README.md" grep -qx "Documentation=file:$doc/README.md" "$root$units/$unit.service"
    expect "$defaults/$unit is installed, readable by root only" \
      test "$(stat -c %a "$root$defaults/$unit" 2> /dev/null)" = 600
    expect "no placeholder is left in $unit.service" bash -c "! grep -q '@PLC_' '$root$units/$unit.service'"
  done
  expect "$doc/README.md is installed" test -f "$root$doc/README.md"
}

# --- system install, twice ------------------------------------------------------------------------------

system="$work/system"
install_into "$system" /usr
expect_units_agree "$system" /usr/lib/systemd/system /etc/default /usr/share/doc/plc-management
echo 'PLCNET_OPTIONS="-n hpav -i eth1"' > "$system/etc/default/plcnetEndpoint"
install_into "$system" /usr
expect "an edited option file survives a second install" \
  test "$(cat "$system/etc/default/plcnetEndpoint")" = 'PLCNET_OPTIONS="-n hpav -i eth1"'
expect "the shipped template goes beside it" \
  cmp -s "$system/etc/default/plcnetEndpoint.dist" "$(dirname "$0")/../../packaging/systemd/plcnetEndpoint.default"
expect "an untouched option file is kept as well" test -f "$system/etc/default/deviceEndpoint.dist"

# --- private prefix -------------------------------------------------------------------------------------

private="$work/private"
install_into "$private" /opt/plc
outside=$(cd "$private" && find . -mindepth 1 -not -path './opt' -not -path './opt/plc' -not -path './opt/plc/*')
expect "a private prefix writes nothing outside it${outside:+ (found: $outside)}" test -z "$outside"
expect_units_agree "$private" /opt/plc/lib/systemd/system /opt/plc/etc/default /opt/plc/share/doc/plc-management

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all install checks passed"
