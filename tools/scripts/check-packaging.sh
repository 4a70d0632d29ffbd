#!/usr/bin/env bash
# Checks the packaging against a build folder in which plcnetEndpoint, deviceEndpoint and plc-api are built:
#  - the OpenWrt recipe: parsed by GNU make against stand-ins for the OpenWrt build system (required
#    variables, dependencies, the BuildPackage call), and its install step run against the build folder;
#  - the procd init scripts: sh -n, and the command lines they build from uci settings;
#  - the OpenWrt SDK toolchain example: its compiler discovery in a fake SDK;
#  - the Debian package: built with cpack, contents and control fields read with dpkg-deb;
#  - the systemd units taken from that package: systemd-analyze verify (a field check where it is missing).
# Usage: check-packaging.sh <build folder>
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: check-packaging.sh <build folder>}" && pwd)
recipe="$top/packaging/openwrt/plc-management"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

pass() { checks=$((checks + 1)); echo "ok: $*"; }
fail() { checks=$((checks + 1)); failures=$((failures + 1)); echo "FAIL: $*" >&2; }
expect() { # expect <description> <command...>
  local description=$1
  shift
  if "$@"; then pass "$description"; else fail "$description"; fi
}

project_version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")

# --- OpenWrt recipe ----------------------------------------------------------------------------------

openwrt="$work/openwrt"
mkdir -p "$openwrt/include"
cat > "$openwrt/rules.mk" <<'EOF'
INCLUDE_DIR:=$(TOPDIR)/include
STAGING_DIR_HOSTPKG:=$(TOPDIR)/staging_dir/hostpkg
INSTALL_DIR:=install -d -m0755
INSTALL_BIN:=install -m0755
INSTALL_DATA:=install -m0644
INSTALL_CONF:=install -m0600
CP:=cp -fpR
EOF
cat > "$openwrt/include/package.mk" <<'EOF'
PACKAGE_MK_INCLUDED:=1
define Build/Compile/Default
	@echo compile targets: $(1)
endef
# Sets the package's fields the way the build system does, and refuses a package that lacks one.
define BuildPackage
$(eval $(Package/$(1)))
$(foreach field,SECTION CATEGORY TITLE DEPENDS,$(if $($(field)),,$(error Package/$(1) lacks $(field))))
$(if $(Package/$(1)/install),,$(error Package/$(1)/install is missing))
$(if $(Package/$(1)/description),,$(error Package/$(1)/description is missing))
$(eval BUILT_PACKAGE:=$(1))
endef
EOF
cat > "$openwrt/include/cmake.mk" <<'EOF'
CMAKE_MK_INCLUDED:=1
CMAKE_BINARY_DIR=$(PKG_BUILD_DIR)
EOF
cat > "$work/recipe-targets.mk" <<'EOF'
print-%:
	@echo '$($*)'
install-package:
	$(call Package/$(BUILT_PACKAGE)/install,$(PACKAGE_ROOT))
prepare:
	$(Build/Prepare)
compile:
	$(Build/Compile)
EOF
recipe_make() {
  make --no-print-directory -C "$recipe" -f Makefile -f "$work/recipe-targets.mk" TOPDIR="$openwrt" "$@"
}
recipe_value() { recipe_make "print-$1" 2>&1 || true; }

if recipe_make print-PKG_NAME > "$work/recipe.log" 2>&1; then
  pass "OpenWrt recipe parses with GNU make"
  expect "recipe PKG_NAME is plc-management" test "$(recipe_value PKG_NAME)" = plc-management
  expect "recipe PKG_VERSION $(recipe_value PKG_VERSION) is the project version $project_version" \
    test "$(recipe_value PKG_VERSION)" = "$project_version"
  expect "recipe PKG_RELEASE is set" test -n "$(recipe_value PKG_RELEASE)"
  expect "recipe builds with protoc for the host" grep -qw protobuf/host <<< "$(recipe_value PKG_BUILD_DEPENDS)"
  expect "recipe includes package.mk and cmake.mk" \
    test "$(recipe_value PACKAGE_MK_INCLUDED)$(recipe_value CMAKE_MK_INCLUDED)" = 11
  expect "recipe ends in the BuildPackage call" \
    test "$(grep -v '^[[:space:]]*$' "$recipe/Makefile" | tail -n 1)" = '$(eval $(call BuildPackage,plc-management))'
  expect "BuildPackage defines plc-management" test "$(recipe_value BUILT_PACKAGE)" = plc-management
  depends=$(recipe_value DEPENDS)
  for library in libmicrohttpd protobuf boost-program_options libjsoncpp libnettle; do
    expect "package depends on $library" grep -qw -- "+$library" <<< "$depends"
  done
  expect "recipe builds the two daemons only" \
    grep -qx "compile targets: plcnetEndpoint deviceEndpoint" <<< "$(recipe_make compile 2>&1)"
  expect "recipe's source folder is this repository" \
    test "$(recipe_value PLC_MANAGEMENT_SOURCE)" = "$(cd "$top" && pwd -P)"
  if recipe_make prepare PKG_BUILD_DIR="$work/prepared" > "$work/prepare.log" 2>&1; then
    expect "prepared sources hold the project without build folders or .git" \
      test -f "$work/prepared/CMakeLists.txt" -a -z "$(cd "$work/prepared" && ls -d build* .git 2>/dev/null)"
  else
    fail "recipe's Build/Prepare: $(cat "$work/prepare.log")"
  fi
  package_root="$work/ipkg"
  if recipe_make install-package PKG_BUILD_DIR="$build" PACKAGE_ROOT="$package_root" > "$work/install.log" 2>&1; then
    for file in usr/sbin/plcnetEndpoint usr/sbin/deviceEndpoint etc/init.d/plcnetEndpoint etc/init.d/deviceEndpoint; do
      expect "package installs executable $file" test -x "$package_root/$file"
    done
    expect "package installs lib/functions/plc-management.sh" test -f "$package_root/lib/functions/plc-management.sh"
    expect "package installs the uci config readable by root only" \
      test "$(stat -c %a "$package_root/etc/config/plc-management" 2>/dev/null)" = 600
  else
    fail "recipe's install step: $(cat "$work/install.log")"
  fi
else
  fail "OpenWrt recipe does not parse: $(cat "$work/recipe.log")"
fi

# --- procd init scripts ------------------------------------------------------------------------------

files="$recipe/files"
for script in plcnetEndpoint.init deviceEndpoint.init plc-management.sh; do
  expect "sh -n $script" sh -n "$files/$script"
done
expect "init scripts use procd" grep -q '^USE_PROCD=1$' "$files/plcnetEndpoint.init" "$files/deviceEndpoint.init"

# Stand-ins for OpenWrt's uci and procd shell functions: config_get reads a uci file (lists arrive
# space-separated, as on the device), procd_* collect the command, printed one argument per line.
cat > "$work/openwrt-functions.sh" <<'EOF'
uci_value() { # uci_value <file> <section> <option> [<separator of list items, default one space>]
  awk -v section="$2" -v option="$3" -v separator="${4:- }" '
    function unquote(text) {
      sub(/^[ \t]+/, "", text); sub(/[ \t]+$/, "", text)
      if (text ~ /^\047.*\047$/ || text ~ /^".*"$/) text = substr(text, 2, length(text) - 2)
      return text
    }
    $1 == "config" { inside = (unquote($3) == section); next }
    inside && ($1 == "option" || $1 == "list") && $2 == option {
      value = $0; sub(/^[ \t]*(option|list)[ \t]+[^ \t]+[ \t]+/, "", value)
      joined = (joined == "" ? unquote(value) : joined separator unquote(value))
    }
    END { print joined }' "$1"
}
config_load() { :; }
config_get() {
  local uci_found
  uci_found=$(uci_value "$UCI_FILE" "$2" "$3")
  eval "$1=\${uci_found:-\$4}"
}
config_get_bool() {
  local uci_bool
  config_get uci_bool "$2" "$3" "$4"
  case "$uci_bool" in 1|on|true|yes|enabled) uci_bool=1 ;; 0|off|false|no|disabled) uci_bool=0 ;; *) uci_bool=$4 ;; esac
  eval "$1=\$uci_bool"
}
config_list_foreach() {
  local uci_item
  while IFS= read -r uci_item; do
    [ -n "$uci_item" ] && "$3" "$uci_item"
  done <<< "$(uci_value "$UCI_FILE" "$1" "$2" $'\n')"
}
logger() { echo "logger: $*" >&2; }
procd_open_instance() { PROCD_COMMAND=(); }
procd_set_param() { if [ "$1" = command ]; then shift; PROCD_COMMAND=("$@"); fi; }
procd_append_param() { if [ "$1" = command ]; then shift; PROCD_COMMAND+=("$@"); fi; }
procd_close_instance() { printf '%s\n' "${PROCD_COMMAND[@]}"; }
EOF
# init_command <init script> <uci file>: the daemon's command line, one argument per line.
init_command() {
  sed "s|^\. /lib/functions/plc-management.sh$|. $files/plc-management.sh|" "$files/$1" > "$work/init.sh"
  UCI_FILE="$2" PLC_MANAGEMENT_RUN_DIR="$work/run" \
    bash -c ". '$work/openwrt-functions.sh'; . '$work/init.sh'; start_service"
}
expect_command() { # expect_command <description> <init script> <uci file> <expected argument lines>
  local actual
  actual=$(init_command "$2" "$3" 2>&1) || true
  if [ "$actual" = "$4" ]; then pass "$1"; else fail "$1: got [$(tr '\n' ' ' <<< "$actual")]"; fi
}

lines() { printf '%s\n' "$@"; }
expect_command "shipped settings give plcnetEndpoint its defaults" plcnetEndpoint.init "$files/plc-management.config" \
  "$(lines /usr/sbin/plcnetEndpoint --port 47912 --network-type ghn --log-level INFO)"
expect_command "shipped settings give deviceEndpoint its defaults" deviceEndpoint.init "$files/plc-management.config" \
  "$(lines /usr/sbin/deviceEndpoint --port 14791 --log-level INFO)"

cat > "$work/full.config" <<'EOF'
config plcnet 'plcnet'
	option port '8080'
	option network_type 'hpav'
	list interface 'eth0'
	list interface "eth1"
	option router_detection_script '/usr/libexec/router detect'
	option mac_address '00:11:22:33:44:55'
	option lcmp_password 'lcmp'
	option tls_cert '/etc/plc-management/plcnet.crt'
	option tls_key '/etc/plc-management/plcnet.key'
	option log_level 'DEBUG'
	option developer_log 'yes'
	option protect_actions '1'
	list allowed_host 'plc.example.net'
	list allowed_host 'plc'

config device 'device'
	option port '9000'
	option ubus_socket '/tmp/ubus.sock'
	option username 'admin'
	option realm 'device'
	option password 'secret'
	option ha1 'ignored-when-a-password-is-given'
	list allowed_host 'router.example.net'
EOF
expect_command "every plcnet setting becomes its option" plcnetEndpoint.init "$work/full.config" \
  "$(lines /usr/sbin/plcnetEndpoint --port 8080 --network-type hpav --interface 'eth0 eth1' \
      --router-detection-script '/usr/libexec/router detect' --mac-address 00:11:22:33:44:55 --lcmp-password lcmp \
      --protect-actions --tls-cert /etc/plc-management/plcnet.crt --tls-key /etc/plc-management/plcnet.key \
      --allowed-host plc.example.net --allowed-host plc --log-level DEBUG --developer-log)"
expect_command "a device password goes to the daemon in a file, never on the command line" deviceEndpoint.init \
  "$work/full.config" \
  "$(lines /usr/sbin/deviceEndpoint --port 9000 --ubus-socket /tmp/ubus.sock --username admin --realm device \
      --password-file "$work/run/device.password" --allowed-host router.example.net --log-level INFO)"
expect "the password file holds the password" test "$(cat "$work/run/device.password" 2>&1)" = secret
expect "the password file is readable by root only" test "$(stat -c %a "$work/run/device.password" 2>&1)" = 600

cat > "$work/ha1.config" <<'EOF'
config plcnet 'plcnet'
	option enabled '0'
config device 'device'
	option username 'admin'
	option ha1 '0123456789abcdef0123456789abcdef'
	option log_level 'ERROR'
EOF
expect_command "a disabled daemon gets no instance" plcnetEndpoint.init "$work/ha1.config" ""
expect_command "a precomputed HA1 goes to the daemon in a file too, and no empty realm" deviceEndpoint.init \
  "$work/ha1.config" \
  "$(lines /usr/sbin/deviceEndpoint --port 14791 --username admin \
      --ha1-file "$work/run/device.ha1" --log-level ERROR)"
expect "the HA1 file holds the HA1" test "$(cat "$work/run/device.ha1" 2>&1)" = 0123456789abcdef0123456789abcdef
expect "the HA1 file is readable by root only" test "$(stat -c %a "$work/run/device.ha1" 2>&1)" = 600
expect "the shipped settings give both daemons a realm" \
  test "$(grep -c "^[[:space:]]option realm '[^']" "$files/plc-management.config")" = 2
printf "config device 'device'\n\toption username 'admin'\n" > "$work/user-only.config"
expect_command "a user without password or HA1 leaves authentication off" deviceEndpoint.init \
  "$work/user-only.config" "$(lines "logger: -t plc-management section device: username without password or ha1, authentication stays off" \
      /usr/sbin/deviceEndpoint --port 14791 --log-level INFO)"

# --- OpenWrt SDK toolchain example -------------------------------------------------------------------

sdk="$work/sdk"
mkdir -p "$sdk/staging_dir/toolchain-aarch64_cortex-a53_gcc-12.3.0_musl/bin" \
  "$sdk/staging_dir/target-aarch64_cortex-a53_musl/usr/lib/pkgconfig" "$sdk/staging_dir/hostpkg/bin"
for tool in gcc g++ strip; do
  touch "$sdk/staging_dir/toolchain-aarch64_cortex-a53_gcc-12.3.0_musl/bin/aarch64-openwrt-linux-musl-$tool"
done
touch "$sdk/staging_dir/hostpkg/bin/protoc"
cat > "$work/toolchain-probe.cmake" <<EOF
include("$top/cmake/toolchains/openwrt-sdk.cmake.example")
message("\${CMAKE_SYSTEM_PROCESSOR}|\${CMAKE_CXX_COMPILER}|\${CMAKE_FIND_ROOT_PATH}|\${Protobuf_PROTOC_EXECUTABLE}")
EOF
toolchain_dir="$sdk/staging_dir/toolchain-aarch64_cortex-a53_gcc-12.3.0_musl"
expected="aarch64|$toolchain_dir/bin/aarch64-openwrt-linux-musl-g++|$sdk/staging_dir/target-aarch64_cortex-a53_musl;$toolchain_dir|$sdk/staging_dir/hostpkg/bin/protoc"
actual=$(OPENWRT_SDK="$sdk" cmake -P "$work/toolchain-probe.cmake" 2>&1) || true
if [ "$actual" = "$expected" ]; then pass "toolchain example finds the SDK's compiler, target folder and protoc"
else fail "toolchain example: got $actual"; fi
expect "toolchain example refuses a missing SDK" \
  bash -c "! OPENWRT_SDK=$work/nowhere cmake -P '$work/toolchain-probe.cmake' > /dev/null 2>&1"

# --- Debian package and systemd units -----------------------------------------------------------------

if ! cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" > "$work/cpack.log" 2>&1; then
  fail "cpack builds the Debian package: $(tail -n 20 "$work/cpack.log")"
else
  deb=$(ls "$work"/deb/*.deb)
  pass "cpack builds $(basename "$deb")"
  contents=$(dpkg-deb -c "$deb")
  for path in ./usr/sbin/plcnetEndpoint ./usr/sbin/deviceEndpoint ./usr/bin/plc-api \
    ./usr/lib/systemd/system/plcnetEndpoint.service ./usr/lib/systemd/system/deviceEndpoint.service \
    ./etc/default/plcnetEndpoint ./etc/default/deviceEndpoint; do
    expect "package holds $path" grep -q " $path\$" <<< "$contents"
  done
  expect "option files are readable by root only" \
    test "$(grep -c '^-rw------- .* ./etc/default/' <<< "$contents")" = 2
  expect "package version is $project_version-1" test "$(dpkg-deb -f "$deb" Version)" = "$project_version-1"
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libmicrohttpd libprotobuf libboost-program-options libjsoncpp libnettle libcurl; do
    expect "package depends on $library" grep -q "$library" <<< "$depends"
  done
  expect "package has a maintainer and a description" \
    test -n "$(dpkg-deb -f "$deb" Maintainer)" -a -n "$(dpkg-deb -f "$deb" Description)"
  dpkg-deb -e "$deb" "$work/control"
  expect "option files are conffiles" \
    test "$(sort "$work/control/conffiles" | tr '\n' ' ')" = "/etc/default/deviceEndpoint /etc/default/plcnetEndpoint "
  dpkg-deb -x "$deb" "$work/root"
  for program in usr/sbin/plcnetEndpoint usr/sbin/deviceEndpoint usr/bin/plc-api; do
    expect "$program is stripped" bash -c "! readelf -S '$work/root/$program' | grep -q '\.symtab'"
  done

  units="$work/root/usr/lib/systemd/system"
  for unit in plcnetEndpoint deviceEndpoint; do
    file="$units/$unit.service"
    expect "$unit.service reads /etc/default/$unit" grep -qx "EnvironmentFile=-/etc/default/$unit" "$file"
    expect "$unit.service starts $unit with its options" grep -q "^ExecStart=$unit \\$" "$file"
    expect "$unit.service is wanted by multi-user.target" grep -qx "WantedBy=multi-user.target" "$file"
  done
  expect "plcnetEndpoint keeps CAP_NET_RAW and CAP_NET_ADMIN only" \
    grep -qx "CapabilityBoundingSet=CAP_NET_RAW CAP_NET_ADMIN" "$units/plcnetEndpoint.service"
  expect "plcnetEndpoint may open packet sockets" grep -q "^RestrictAddressFamilies=.*AF_PACKET" \
    "$units/plcnetEndpoint.service"
  expect "deviceEndpoint keeps no capability" grep -qx "CapabilityBoundingSet=" "$units/deviceEndpoint.service"
  if command -v systemd-analyze > /dev/null; then
    # The units name their programs without a folder (systemd looks in /usr/sbin and /usr/local/sbin);
    # the check points them at the programs unpacked from the package.
    for unit in plcnetEndpoint deviceEndpoint; do
      sed "s|^ExecStart=$unit |ExecStart=$work/root/usr/sbin/$unit |" "$units/$unit.service" > "$work/$unit.service"
      report=$(systemd-analyze verify "$work/$unit.service" 2>&1) && status=0 || status=$?
      if [ "$status" = 0 ] && [ -z "$report" ]; then pass "systemd-analyze verify $unit.service"
      else fail "systemd-analyze verify $unit.service: $report"; fi
    done
  else
    echo "note: systemd-analyze is not installed; the units had the field check only"
  fi
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" = 0 ]
