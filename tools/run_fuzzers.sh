#!/usr/bin/env bash
# Runs each fuzz target of a fuzzing build for a bounded time from fresh seed corpora, and fails
# when one finds a crash, a leak, a hang or undefined behaviour.
#   tools/run_fuzzers.sh BUILD_DIR [TARGET...]   (FUZZ_SECONDS: time per target, default 30)
# TARGET is wod_decoder, calibration_reader, wod_reader or decode_replay; without one, all run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [TARGET...]" >&2
    exit 2
fi
bin="$1/bin"
declare -A corpus_of=([wod_decoder]=wod [calibration_reader]=calibration [wod_reader]=wod
    [decode_replay]=wod)
wanted=("${@:2}")
[[ ${#wanted[@]} -eq 0 ]] && wanted=(wod_decoder calibration_reader wod_reader decode_replay)
for name in "${wanted[@]}"; do
    if [[ -z "${corpus_of[$name]:-}" ]]; then
        echo "$0: no fuzz target $name" >&2
        exit 2
    fi
done
seconds="${FUZZ_SECONDS:-30}"

# The targets work in memory; the run's corpora and findings go here, in memory when there is
# room.
scratch="${TMPDIR:-}"
if [[ -z "$scratch" ]]; then
    scratch=/tmp
    [[ -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm
fi
work=$(mktemp -d "$scratch/vexal-fuzz-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 tools/make_fuzz_corpus "$work/seeds"
# Anything a target writes goes in here too, so that nothing outlives the run.
export TMPDIR="$work"

status=0
for target in "${wanted[@]}"; do
    name="fuzz_$target"
    seeds="$work/seeds/${corpus_of[$target]}"
    if [[ ! -x "$bin/$name" ]]; then
        echo "$name: not built in $1" >&2
        status=1
        continue
    fi
    mkdir -p "$work/corpus/$name" "$work/findings/$name"
    echo "== $name for ${seconds} s"
    # Inputs up to 64 KiB: a WOD file of several hundred frames, a calibration file of 131 lines.
    if ! "$bin/$name" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$work/findings/$name/" \
            "$work/corpus/$name" "$seeds" >"$work/$name.log" 2>&1; then
        tail -n 60 "$work/$name.log" >&2
        # Keep what was found where it outlives the run.
        mkdir -p "$1/fuzz-findings"
        cp -r "$work/findings/$name" "$1/fuzz-findings/" 2>/dev/null || true
        echo "$name: FAILED; the inputs are in $1/fuzz-findings/$name" >&2
        status=1
    else
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec)|^Done' "$work/$name.log" ||
            true
    fi
done
exit "$status"
