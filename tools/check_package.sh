#!/usr/bin/env bash
# Builds the Debian package and checks it from outside: lintian, the desktop entry, the AppStream
# metainfo and the manual pages; the package unpacked into a scratch root with dpkg -x, its
# wod2csv run on a sample with the installed calibration; installed and purged by dpkg in a root
# of its own; then an install to a fresh prefix, its wod2csv and its window started from the
# desktop entry's Exec line under Xvfb. Ends with a
# PASS or FAIL line, and a non-zero status on failure. A checker that is not installed is a
# failure, found before anything is built.
#   tools/check_package.sh
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/ensure_packages.sh

failures=()
fail() {
    echo "FAIL: $*" >&2
    failures+=("$*")
}
finish() {
    if [ ${#failures[@]} -eq 0 ]; then
        echo "tools/check_package.sh: PASS"
        exit 0
    fi
    echo "tools/check_package.sh: FAIL (${#failures[@]} failed checks)"
    exit 1
}

ensure_packages "${PACKAGE_CHECK_PACKAGES[@]}" || fail "the checkers' packages were not installed"

# Every program the checks run, with the Debian package that has it: a check whose program is
# missing would otherwise pass on its "command not found".
while read -r program package; do
    command -v "$program" >/dev/null ||
        fail "$program is not installed (Debian package $package)"
done <<'LIST'
dpkg-deb dpkg
dpkg-buildflags dpkg-dev
cmake cmake
lintian lintian
desktop-file-validate desktop-file-utils
appstreamcli appstream
man man-db
update-mime-database shared-mime-info
file file
xvfb-run xvfb
xauth xauth
LIST
[ ${#failures[@]} -eq 0 ] || finish

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample=samples/vexal-2009-12-04.wod

echo "== Package"
if ! deb=$(tools/make_package.sh | tail -n 1) || [ ! -f "$deb" ]; then
    fail "the package was not built"
    finish
fi
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg-deb -f "$deb" Architecture)
echo "$deb"
[ "$(basename "$deb")" = "vexal-wod-decoder_${version}_${arch}.deb" ] ||
    fail "package file name $(basename "$deb")"
for field in Maintainer Description Depends; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "no $field field"
done
[ "$(dpkg-deb -f "$deb" Section)" = hamradio ] || fail "section is not hamradio"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "no Qt dependency computed"

echo "== lintian"
lintian_log="$work/lintian.log"
lintian "$deb" >"$lintian_log" 2>&1
lintian_status=$?
grep -v '^running with root privileges' "$lintian_log"
if grep -q '^E: ' "$lintian_log"; then
    fail "lintian reports errors"
elif [ "$lintian_status" -ne 0 ]; then
    fail "lintian ended with status $lintian_status"
fi

root="$work/root"
dpkg -x "$deb" "$root"
share="$root/usr/share"
for file in bin/wod2csv bin/vexal-wod-decoder lib/vexal-wod-decoder/wod2csv \
    lib/vexal-wod-decoder/vexal-wod-decoder lib/vexal-wod-decoder/TaviCoef.csv \
    share/vexal-wod-decoder/TaviCoef.csv share/applications/vexal-wod-decoder.desktop \
    share/mime/packages/vexal-wod-decoder.xml share/man/man1/wod2csv.1.gz \
    share/man/man1/vexal-wod-decoder.1.gz share/doc/vexal-wod-decoder/copyright \
    share/icons/hicolor/scalable/apps/vexal-wod-decoder.svg bin/wodfetch \
    lib/vexal-wod-decoder/wodfetch share/man/man1/wodfetch.1.gz; do
    [ -e "$root/usr/$file" ] || fail "the package has no /usr/$file"
done
for size in 16 32 48 64 128 256; do
    png="$share/icons/hicolor/${size}x${size}/apps/vexal-wod-decoder.png"
    file -b "$png" 2>/dev/null | grep -q "PNG image data, $size x $size," ||
        fail "no ${size}x${size} PNG icon"
done
for link in bin/wod2csv bin/vexal-wod-decoder bin/wodfetch lib/vexal-wod-decoder/TaviCoef.csv; do
    case "$(readlink "$root/usr/$link")" in
        ../*) ;;
        *) fail "/usr/$link is not a relative link" ;;
    esac
done

for program in wod2csv vexal-wod-decoder; do
    file -b "$root/usr/lib/vexal-wod-decoder/$program" | grep -q ', stripped' ||
        fail "/usr/lib/vexal-wod-decoder/$program is not stripped"
done
# As dpkg-gencontrol counts: each file and link rounded up to whole KiB, 1 KiB a folder.
declared=$(dpkg-deb -f "$deb" Installed-Size)
shipped=$(cd "$root" && find . -mindepth 1 -printf '%y %s\n' |
    awk '$1 == "f" || $1 == "l" { kib += int(($2 + 1023) / 1024); next } { kib += 1 }
         END { print kib }')
echo "Installed-Size: $declared KiB for $shipped KiB of files"
[ "$declared" = "$shipped" ] || fail "Installed-Size is $declared KiB for $shipped KiB of files"

echo "== desktop-file-validate"
desktop-file-validate "$share/applications/vexal-wod-decoder.desktop" ||
    fail "desktop-file-validate"
echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$share"/metainfo/*.metainfo.xml || fail "appstreamcli validate"
echo "== Manual pages"
for page in "$share"/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    # wodfetch converts nothing: only the programs that read the calibration name it.
    [ "$(basename "$page")" = wodfetch.1.gz ] ||
        man -l "$page" 2>/dev/null | grep -q '/usr/lib/vexal-wod-decoder/TaviCoef.csv' ||
        fail "$(basename "$page") does not name the installed calibration file"
done

echo "== WOD file type"
mkdir -p "$work/mime/packages"
cp "$share/mime/packages/vexal-wod-decoder.xml" "$work/mime/packages/"
if update-mime-database "$work/mime" >"$work/mime.log" 2>&1; then
    grep -q '^50:application/x-vexal-wod:\*\.wod$' "$work/mime/globs2" ||
        fail "the WOD file type does not match *.wod"
    grep -q '^MimeType=application/x-vexal-wod;$' \
        "$share/applications/vexal-wod-decoder.desktop" ||
        fail "the desktop entry does not open the WOD file type"
else
    cat "$work/mime.log" >&2
    fail "update-mime-database refused the WOD file type"
fi

echo "== Installed and purged with dpkg in a root of its own"
# An empty package database of its own: the machine's packages are not touched, so the
# dependencies are not there and are not checked here.
dpkg_root="$work/dpkg-root"
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates"
touch "$dpkg_root/var/lib/dpkg/status"
if dpkg --root="$dpkg_root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 &&
    [ -x "$dpkg_root/usr/bin/wod2csv" ] &&
    dpkg --root="$dpkg_root" --purge vexal-wod-decoder >>"$work/dpkg.log" 2>&1; then
    left=$(cd "$dpkg_root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' \
        ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*')
    [ -z "$left" ] || fail "purging the package left: $left"
else
    cat "$work/dpkg.log" >&2
    fail "dpkg could not install and purge the package"
fi

# The reference export: the build folder's wod2csv beside its calibration.
mkdir -p "$work/reference"
cp "$sample" "$work/reference/"
LC_ALL=C build-package/bin/wod2csv "$work/reference/$(basename "$sample")" >/dev/null ||
    fail "the built wod2csv failed on $sample"
reference="$work/reference/$(basename "${sample%.*}").csv"

# Converts the sample with PROGRAM in a folder of its own and compares the export.
check_conversion() {
    local program=$1 folder=$2
    mkdir -p "$folder"
    cp "$sample" "$folder/"
    local wod="$folder/$(basename "$sample")"
    local out
    if ! out=$(cd / && LC_ALL=C "$program" "$wod" 2>&1); then
        fail "$program on the sample: $out"
        return
    fi
    echo "$out"
    cmp -s "$reference" "${wod%.*}.csv" || fail "$program: the export differs from the build's"
}

echo "== Unpacked with dpkg -x"
out=$("$root/usr/bin/wod2csv" --version) && [ "$out" = "wod2csv $version" ] ||
    fail "unpacked wod2csv --version printed '$out'"
check_conversion "$root/usr/bin/wod2csv" "$work/unpacked"

echo "== Installed to a fresh prefix"
prefix="$work/prefix"
cmake --install build-package --prefix "$prefix" >/dev/null || fail "cmake --install"
out=$("$prefix/bin/wod2csv" --version) && [ "$out" = "wod2csv $version" ] ||
    fail "$prefix/bin/wod2csv --version printed '$out'"
out=$("$prefix/bin/vexal-wod-decoder" --version) && [ "$out" = "vexal-wod-decoder $version" ] ||
    fail "$prefix/bin/vexal-wod-decoder --version printed '$out'"
check_conversion "$prefix/bin/wod2csv" "$work/installed"

# The window, started as the menu entry starts it, writes the same export and keeps running.
exec_line=$(sed -n 's/^Exec=//p' "$prefix/share/applications/vexal-wod-decoder.desktop")
mkdir -p "$work/window" "$work/runtime"
chmod 700 "$work/runtime"
cp "$sample" "$work/window/"
wod="$work/window/$(basename "$sample")"
cat >"$work/window.sh" <<'SH'
set -u
exec_line=$1 wod=$2
# The Exec line with its %f field code filled in, the program found on PATH.
${exec_line/\%f/$wod} &
program=$!
for _ in $(seq 600); do
    [ -f "${wod%.*}.csv" ] && break
    kill -0 "$program" 2>/dev/null || exit 3
    sleep 0.1
done
sleep 1
kill -0 "$program" 2>/dev/null || exit 3
kill "$program"
[ -f "${wod%.*}.csv" ] || exit 4
SH
echo "== Window from the desktop entry under xvfb-run: $exec_line"
PATH="$prefix/bin:$PATH" LC_ALL=C XDG_RUNTIME_DIR="$work/runtime" timeout 120 \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/window.sh" "$exec_line" "$wod"
case $? in
    0) cmp -s "$reference" "${wod%.*}.csv" || fail "the window's export differs from wod2csv's" ;;
    3) fail "the window ended by itself" ;;
    4) fail "the window wrote no export" ;;
    *) fail "the window did not start under xvfb-run" ;;
esac

finish
