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

# Screenshots on private Xvfb displays of both sizes.
for size in 1920x1080 3840x2160; do
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 -u "$fd" display_number
  exec {fd}>&-
  DISPLAY=":$display_number" ./build/bench/bench_screenshot || true
  kill "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null || true
done
