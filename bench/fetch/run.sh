#!/usr/bin/env bash
# The fetch benchmark: a year of generated orbits (tools/make_orbit_archive.py, about 5,500
# files in station/month folders) served on 127.0.0.1 by pyftpdlib and by http.server
# (tests/fetch/fetch_server.py), fetched by wodfetch and, in the same run, by its peers:
#   FTP  first fetch   wodfetch -r -j 4            vs  lftp -c "mirror --parallel=4"
#   FTP  nothing new   the same two again
#   HTTP first fetch   wodfetch -r -j 1 (and -j 4) vs  wget -m (one connection)
#   HTTP nothing new   wodfetch -r -j 4            vs  wget -m -N
# Each figure is the median of ROUNDS runs (wall seconds); the peak memory of wodfetch while
# it fetches the year is /usr/bin/time's maximum resident set. Ratios are wodfetch / peer.
#
#   bench/fetch/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$root/build}")
rounds=${2:-3}
wodfetch="$build/bin/wodfetch"
[ -x "$wodfetch" ] || { echo "no $wodfetch: build first" >&2; exit 1; }
for tool in lftp wget /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (Debian package)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME"

/usr/bin/python3 "$root/tools/make_orbit_archive.py" "$work/year" >/dev/null
files=$(find "$work/year" -type f -iname '*.wod' | wc -l)
bytes=$(find "$work/year" -type f -iname '*.wod' -printf '%s\n' | awk '{s += $1} END {print s}')
echo "the year: $files files, $bytes bytes"

# Starts a server of KIND on the year; sets port.
start_server() {
    local fifo="$work/$1.in"
    mkfifo "$fifo"
    /usr/bin/python3 "$root/tests/fetch/fetch_server.py" "$1" "$work/year" <"$fifo" \
        >"$work/$1.port" 2>"$work/$1.err" &
    pids+=($!)
    exec {holder}>"$fifo"  # keeps the server's input open until the script ends
    for _ in $(seq 100); do
        grep -q '^PORT' "$work/$1.port" 2>/dev/null && break
        sleep 0.1
    done
    port=$(awk '/^PORT/ {print $2}' "$work/$1.port")
}
start_server ftp
ftp_url="ftp://127.0.0.1:$port/"
start_server http
http_url="http://127.0.0.1:$port/"

# Runs a command with /usr/bin/time; prints "SECONDS MAX_RSS_KB".
timed() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/cmd.err" ||
        { echo "failed: $*" >&2; tail -3 "$work/cmd.err" >&2; }
    cat "$work/time"
}

median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

folder_urls=$(cd "$work/year" && find . -mindepth 1 -type d | sed "s|^\./|$ftp_url|; s|\$|/|")
folder_urls="$ftp_url $folder_urls"
peak=0
record() {  # NAME "SECONDS RSS"
    echo "$2" | awk '{print $1}' >>"$work/fig.$1"
    local rss
    rss=$(echo "$2" | awk '{print $2}')
    if [[ "$1" == wodfetch_* && "$rss" -gt "$peak" ]]; then peak=$rss; fi
}

for round in $(seq "$rounds"); do
    rm -rf "$work"/out.*
    record wodfetch_ftp_first "$(timed "$wodfetch" -q -r -j 4 "$ftp_url" "$work/out.wf")"
    record lftp_ftp_first "$(timed lftp -c "mirror --parallel=4 $ftp_url $work/out.lftp")"
    record wodfetch_ftp_again "$(timed "$wodfetch" -q -r -j 4 "$ftp_url" "$work/out.wf")"
    record lftp_ftp_again "$(timed lftp -c "mirror --parallel=4 $ftp_url $work/out.lftp")"

    record wodfetch_http_first_j1 "$(timed "$wodfetch" -q -r -j 1 "$http_url" "$work/out.wh1")"
    record wodfetch_http_first_j4 "$(timed "$wodfetch" -q -r -j 4 "$http_url" "$work/out.wh4")"
    record wget_http_first "$(timed wget -q -m -np -nH -P "$work/out.wget" "$http_url")"
    record wodfetch_http_again "$(timed "$wodfetch" -q -r -j 4 "$http_url" "$work/out.wh4")"
    record wget_http_again "$(timed wget -q -m -N -np -nH -P "$work/out.wget" "$http_url")"
    record wodfetch_http_again_j1 "$(timed "$wodfetch" -q -r -j 1 "$http_url" "$work/out.wh4")"
    # The server's own part of a second FTP run: every folder's MLSD over one connection.
    record curl_ftp_listings "$(timed curl -s -X MLSD $folder_urls)"
done

# Every copy holds the year.
for copy in out.wf out.lftp out.wh1 out.wh4 out.wget; do
    n=$(find "$work/$copy" -type f -iname '*.wod' | wc -l)
    [ "$n" -eq "$files" ] || echo "WARNING: $copy holds $n of $files files" >&2
done

fig() { median <"$work/fig.$1"; }
ratio() { awk -v a="$(fig "$1")" -v b="$(fig "$2")" 'BEGIN {printf "%.2f", a / b}'; }
printf '%-44s %9s %9s %7s %s\n' figure wodfetch peer ratio target
row() {  # LABEL WODFETCH PEER TARGET
    printf '%-44s %8.2fs %8.2fs %6sx %s\n' "$1" "$(fig "$2")" "$(fig "$3")" "$(ratio "$2" "$3")" "$4"
}
row "FTP first fetch, -j 4 vs lftp --parallel=4" wodfetch_ftp_first lftp_ftp_first "<= 1.0"
row "FTP nothing new vs lftp" wodfetch_ftp_again lftp_ftp_again "<= 0.5"
row "HTTP first fetch, -j 1 vs wget -m" wodfetch_http_first_j1 wget_http_first "<= 1.0"
row "HTTP first fetch, -j 4 vs wget -m" wodfetch_http_first_j4 wget_http_first "(beside)"
row "HTTP nothing new, -j 4 vs wget -m -N" wodfetch_http_again wget_http_again "<= 0.5"
row "HTTP nothing new, -j 1 vs wget -m -N" wodfetch_http_again_j1 wget_http_again "(beside)"
row "FTP nothing new vs the listings alone (curl)" wodfetch_ftp_again curl_ftp_listings "(floor)"
echo "peak memory of wodfetch: $((peak / 1024)) MB (target <= 50 MB)"
