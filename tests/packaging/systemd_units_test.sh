#!/bin/sh
# The nightly job's systemd units as `cmake --install` puts them: the
# service runs the installed vendrill-cli on /etc/vendrill/nightly.toml, the
# timer starts it, and systemd-analyze finds nothing wrong with either, nor
# an exposure above the hardened level.
# Usage: systemd_units_test.sh BUILD_FOLDER UNIT_DIR
set -eu
build=$1
unit_dir=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case $unit_dir in
/*) fail "VENDRILL_SYSTEMD_UNIT_DIR=$unit_dir is outside the prefix: this test would install into the system" ;;
esac
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (Debian package systemd)"

install() {
    cmake --install "$build" "$@" >"$stage/install.log" 2>&1 ||
        { cat "$stage/install.log" >&2; fail "cmake --install $*"; }
}

# Installed for packaging (DESTDIR): the service names the program where the
# package puts it.
DESTDIR=$stage/package install --prefix /usr
packaged=$(sed -n 's/^ExecStart=//p' "$stage/package/usr/$unit_dir/vendrill-nightly.service")
[ "$packaged" = "/usr/bin/vendrill-cli run /etc/vendrill/nightly.toml" ] ||
    fail "the packaged service runs '$packaged'"

# Installed under a prefix of the test's own, where systemd-analyze finds the
# program the service runs on this system.
prefix=$stage/prefix
install --prefix "$prefix"
units=$prefix/$unit_dir
service=$units/vendrill-nightly.service
timer=$units/vendrill-nightly.timer
[ -f "$service" ] || fail "no $service"
[ -f "$timer" ] || fail "no $timer"
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
[ "$exec_start" = "$prefix/bin/vendrill-cli run /etc/vendrill/nightly.toml" ] ||
    fail "the service runs '$exec_start'"
[ -x "$prefix/bin/vendrill-cli" ] || fail "vendrill-cli is not installed where the service runs it"
grep -qx 'OnCalendar=\*-\*-\* 02:00:00' "$timer" || fail "the timer does not start it at 02:00"
grep -qx 'WantedBy=timers.target' "$timer" || fail "the timer cannot be enabled"

# verify loads the units as systemd would: the program of ExecStart must be
# there and executable, every key known, the timer's service found. It
# reports some faults on its output and still exits 0, so any output fails
# the test.
report=$(cd "$units" && systemd-analyze verify --man=no vendrill-nightly.service \
    vendrill-nightly.timer 2>&1) || fail "systemd-analyze verify: $report"
[ -z "$report" ] || fail "systemd-analyze verify: $report"

# The hardening, as systemd rates it: an exposure of at most 2.0 (0 is the
# most shut off, 10 the least; the threshold counts tenths).
security=$(cd "$units" && systemd-analyze security --offline=yes --threshold=20 --no-pager \
    vendrill-nightly.service 2>&1) ||
    fail "the service is less shut off than it should be: $security"
echo "$security" | tail -n 1
