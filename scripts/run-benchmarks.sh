#!/usr/bin/env bash
# Runs the benchmarks under bench/ and prints their figures. The capture benchmark gets a
# private PulseAudio daemon of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
./build/bench/bench_event_json --benchmark_min_time=0.5
./build/bench/bench_audio --benchmark_min_time=0.5
./build/bench/bench_broadcast

pulse_dir="$PWD/build/bench-pulse"
./scripts/test-env.sh pulse-start "$pulse_dir" >/dev/null
trap './scripts/test-env.sh pulse-stop "$pulse_dir"' EXIT
PULSE_SERVER="unix:$pulse_dir/native" ./build/bench/bench_capture
PULSE_SERVER="unix:$pulse_dir/native" python3 bench/program_bench.py build/quillon
