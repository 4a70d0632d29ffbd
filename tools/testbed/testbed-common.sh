# Shared settings of the test bed scripts (sourced, not run).
#
# Every test bed has a short id (default "plc"). Its simulator runs in the network namespace
# "plcsim-<id>"; segment i is the veth pair "<id>h<i>" (host side, in the caller's namespace)
# and "<id>s<i>" (simulator side). State lives in "$PLCSIM_STATE_DIR/<id>" (default
# /run/plcsim-testbed/<id>): the simulator's pid, the host interfaces, its log and control socket.

TESTBED_ID=${PLCSIM_TESTBED_ID:-plc}
STATE_ROOT=${PLCSIM_STATE_DIR:-/run/plcsim-testbed}
NETNS_PREFIX=plcsim-

die() {
    echo "$(basename "$0"): $*" >&2
    exit 2
}

check_id() {
    [[ "$1" =~ ^[a-z][a-z0-9]{0,7}$ ]] || die "test bed id \"$1\" must be 1-8 lower-case letters or digits, starting with a letter"
}

need_root() {
    [ "$(id -u)" = 0 ] || die "needs root (it creates network namespaces and veth pairs)"
    command -v ip >/dev/null || die "needs the ip command (iproute2)"
}

state_dir() { echo "$STATE_ROOT/$1"; }
netns_of() { echo "$NETNS_PREFIX$1"; }

# Prints the comment block at the top of the calling script (its usage), without the "# " marks.
print_usage() {
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$1"
}
