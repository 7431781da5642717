#!/usr/bin/env bash
# tools/ensure_packages.sh against stand-ins for dpkg-query, id, sudo and apt-get on PATH: which
# packages it installs, how, and how it waits for a package database that another run holds.
#   tests/packaging/test_ensure_packages.sh SOURCE_DIR
set -uo pipefail
unset VEXAL_APT_LOCK_TIMEOUT
source_dir=$(realpath "${1:?usage: test_ensure_packages.sh SOURCE_DIR}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin="$work/bin"
mkdir -p "$bin"

# Installed: the packages listed in $work/installed. The user: $FAKE_UID.
cat >"$bin/dpkg-query" <<'SH'
#!/bin/bash
grep -qx "${!#}" "$FAKE_WORK/installed" && printf 'install ok installed'
SH
cat >"$bin/id" <<'SH'
#!/bin/bash
echo "$FAKE_UID"
SH
cat >"$bin/sudo" <<'SH'
#!/bin/bash
echo "sudo" >>"$FAKE_WORK/calls"
exec "$@"
SH
# Records each call; the first $work/locked calls fail as apt-get does on a held lock, and any
# call naming the package "absent" fails as on a package that no list has.
cat >"$bin/apt-get" <<'SH'
#!/bin/bash
echo "apt-get $* LC_ALL=${LC_ALL-} DEBIAN_FRONTEND=${DEBIAN_FRONTEND-}" >>"$FAKE_WORK/calls"
locked=$(cat "$FAKE_WORK/locked")
if [ "$locked" -gt 0 ]; then
    echo $((locked - 1)) >"$FAKE_WORK/locked"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
fi
for arg; do
    if [ "$arg" = absent ]; then
        echo "E: Unable to locate package absent" >&2
        exit 100
    fi
done
SH
chmod +x "$bin"/*

failures=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failures=$((failures + 1))
    fi
}

# Runs ensure_packages PACKAGES... with the stand-ins; INSTALLED, LOCKED (failed tries before
# the lock is free), FAKE_UID and VEXAL_APT_LOCK_TIMEOUT from the caller. Sets status, calls, err.
run() {
    printf '%s\n' $INSTALLED >"$work/installed"
    echo "$LOCKED" >"$work/locked"
    : >"$work/calls"
    status=0
    FAKE_WORK=$work FAKE_UID=$FAKE_UID PATH="$bin:$PATH" timeout 60 bash -c \
        'source "$1/tools/ensure_packages.sh"; shift; ensure_packages "$@"' \
        bash "$source_dir" "$@" >"$work/out" 2>"$work/err" || status=$?
    calls=$(cat "$work/calls")
    err=$(cat "$work/err")
}

echo "== everything installed: apt-get is not run"
INSTALLED="cmake lintian" LOCKED=0 FAKE_UID=1000 run cmake lintian
check "status 0" [ "$status" -eq 0 ]
check "no call" [ -z "$calls" ]

echo "== one package missing, not root: sudo, the lists, then only the missing one"
INSTALLED="cmake" LOCKED=0 FAKE_UID=1000 run cmake lintian
check "status 0" [ "$status" -eq 0 ]
expected="sudo
apt-get -o DPkg::Lock::Timeout=600 update -qq LC_ALL=C DEBIAN_FRONTEND=noninteractive
sudo
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends lintian LC_ALL=C DEBIAN_FRONTEND=noninteractive"
# The install is handed what is left of the 600 s: a second may have passed since the update.
calls=$(printf '%s\n' "$calls" | sed 's/Lock::Timeout=599 install/Lock::Timeout=600 install/')
check "calls: $calls" [ "$calls" = "$expected" ]
check "names the package" grep -q '^Installing missing Debian packages: lintian$' "$work/out"

echo "== root: no sudo"
INSTALLED="" LOCKED=0 FAKE_UID=0 run lintian appstream
check "status 0" [ "$status" -eq 0 ]
check "no sudo" bash -c '! grep -q "^sudo" "$1"' bash "$work/calls"
check "both packages in one install" grep -q 'install -y -qq --no-install-recommends lintian appstream ' \
    "$work/calls"

echo "== another run holds the lock for two tries: waited for, then installed"
start=$SECONDS
INSTALLED="" LOCKED=2 FAKE_UID=0 VEXAL_APT_LOCK_TIMEOUT=60 run lintian
check "status 0" [ "$status" -eq 0 ]
check "three tries of update, one install" [ "$(grep -c ' update ' <<<"$calls")" -eq 3 ] &&
    [ "$(grep -c ' install ' <<<"$calls")" -eq 1 ]
check "says it waits" grep -q '^Waiting for another package manager run to finish' <<<"$err"
check "apt-get's lock messages are shown" grep -q 'Could not get lock' <<<"$err"
check "the time left is handed on to apt-get" \
    bash -c '! grep -v "Timeout=\(60\|5[0-9]\) " "$1" | grep -q apt-get' bash "$work/calls"
check "waited less than the bound ($((SECONDS - start)) s)" [ $((SECONDS - start)) -lt 60 ]

echo "== the lock is never let go: fails once the bound has passed"
start=$SECONDS
INSTALLED="" LOCKED=1000 FAKE_UID=0 VEXAL_APT_LOCK_TIMEOUT=3 run lintian
check "status 100 (apt-get's)" [ "$status" -eq 100 ]
check "no install tried" bash -c '! grep -q " install " "$1"' bash "$work/calls"
check "gave up within the bound ($((SECONDS - start)) s)" [ $((SECONDS - start)) -le 10 ]
check "the last try had no time left" [ "$(tail -n 1 "$work/calls" | cut -d' ' -f3)" = \
    "DPkg::Lock::Timeout=0" ]

echo "== a failure other than the lock: not tried again"
INSTALLED="" LOCKED=0 FAKE_UID=0 run absent
check "status 100" [ "$status" -eq 100 ]
check "one install" [ "$(grep -c ' install ' <<<"$calls")" -eq 1 ]
check "apt-get's message shown" grep -q 'Unable to locate package absent' <<<"$err"
check "no wait" bash -c '! grep -q Waiting <<<"$1"' bash "$err"

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all checks passed"
