#!/usr/bin/env bash
# Compiles and links the libFuzzer targets (fuzz/) with clang, without running
# them: the fuzz build's compiler refuses some code that GCC accepts, and this
# finds it. To save time it is a plain build with the fuzzer's coverage
# instrumentation only, without optimisation, debug information or the
# sanitizers that the README's fuzz build adds, and the core's common headers
# precompiled (less than half the time; GCC's build still finds a missing
# include). Build folder: build-fuzz-check/
# (NUBO_FUZZ_CHECK_DIR), jobs NUBO_JOBS.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${NUBO_FUZZ_CHECK_DIR:-$root/build-fuzz-check}"
jobs="${NUBO_JOBS:-$(nproc)}"
flags="-fsanitize=fuzzer-no-link"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DNUBO_FUZZ=ON \
  -DNUBO_BUILD_SHELL=OFF -DNUBO_BUILD_TESTS=OFF -DNUBO_BUILD_BENCH=OFF -DNUBO_FUZZ_CHECK_PCH=ON \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$dir" -j "$jobs"
