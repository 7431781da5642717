#!/usr/bin/env bash
# wod2csv against the project's numpy/pandas peer (and the floor and merge peer of ../shared/bench
# when they are there): the largest legal file, a batch of 1000 one-orbit files,
# and the in-process cost of a decode and export beside its formatting floor. Installs nothing;
# needs a build of the targets wod2csv and bench_decode (and bench_caches, run when built).
#   bench/decode/run.sh [BUILD_DIR] [--runs N] [--batch N] [--against OTHER_BUILD] [--no-peer]
#   (BUILD_DIR default: build; --against pairs the wod2csv of another build with the floor too)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
exec python3 bench/decode/measure.py "$@"
