#!/usr/bin/env bash
# tools/check_package.sh on a PATH that lacks one of its checkers: the check fails, names the
# checker and its Debian package, and stops before it builds anything.
#   tests/packaging/test_check_package_checkers.sh SOURCE_DIR
set -uo pipefail
source_dir=$(realpath "${1:?usage: test_check_package_checkers.sh SOURCE_DIR}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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

# Each checker and its Debian package.
while read -r checker package; do
    echo "== without $checker"
    # Every program of the system's folders but CHECKER, and a dpkg-query that finds every
    # package installed, as on a machine whose package lists and files disagree: nothing is
    # installed.
    bin="$work/bin-$checker"
    mkdir -p "$bin"
    printf '#!/bin/sh\nprintf "install ok installed"\n' >"$bin/dpkg-query"
    chmod +x "$bin/dpkg-query"
    for program in /usr/bin/* /usr/sbin/*; do
        name=${program##*/}
        [ "$name" = "$checker" ] || [ -e "$bin/$name" ] || ln -s "$program" "$bin/$name"
    done
    status=0
    PATH="$bin" timeout 60 bash "$source_dir/tools/check_package.sh" >"$work/out" 2>"$work/err" ||
        status=$?
    check "status 1" [ "$status" -eq 1 ]
    check "names $checker" grep -qx "FAIL: $checker is not installed (Debian package $package)" \
        "$work/err"
    check "closes with FAIL" [ "$(tail -n 1 "$work/out")" = \
        "tools/check_package.sh: FAIL (1 failed checks)" ]
    check "builds nothing" bash -c '! grep -q "^== Package" "$1"' bash "$work/out"
done <<'LIST'
lintian lintian
desktop-file-validate desktop-file-utils
appstreamcli appstream
LIST

[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all checks passed"
