#!/usr/bin/env bash
# Runs the benchmarks under bench/ and prints their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
./build/bench/bench_event_json --benchmark_min_time=0.5
./build/bench/bench_broadcast
