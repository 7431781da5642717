#!/usr/bin/env bash
# Converts every sample of samples/ and the worst case of tools/make_worst_case.py with two
# builds of wod2csv, in the C, en_US and de_DE locales, and compares the exports byte for byte.
#   tools/compare_exports.sh OLD_WOD2CSV NEW_WOD2CSV
# Prints one line per export and a closing count; exits 1 when any export differs or is missing.
set -uo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 OLD_WOD2CSV NEW_WOD2CSV" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$repo/tools/make_worst_case.py" "$work/worst"

total=0
same=0
for locale in C en_US.UTF-8 de_DE.UTF-8; do
    for side in old new; do
        folder="$work/$locale/$side"
        mkdir -p "$folder"
        cp "$repo"/samples/*.wod "$folder/"
        cp "$work/worst/worst-case.wod" "$folder/"
        program=$old
        [ "$side" = new ] && program=$new
        (cd "$folder" &&
            LC_ALL=$locale "$program" --calibration "$repo/samples/TaviCoef.csv" vexal-*.wod \
                >/dev/null 2>&1
            LC_ALL=$locale "$program" --calibration "$work/worst/worst-case-coef.csv" \
                worst-case.wod >/dev/null 2>&1) || true
    done
    for input in "$work/$locale/old"/*.wod; do
        name=$(basename "${input%.wod}").csv
        total=$((total + 1))
        if [ -f "$work/$locale/old/$name" ] &&
            cmp -s "$work/$locale/old/$name" "$work/$locale/new/$name"; then
            same=$((same + 1))
            echo "same     $locale $name ($(stat -c %s "$work/$locale/old/$name") bytes)"
        else
            echo "DIFFERS  $locale $name"
        fi
    done
done
echo "$same of $total exports identical"
[ "$same" -eq "$total" ]
