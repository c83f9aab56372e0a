#!/usr/bin/env bash
# Installs every dependency, builds everything and runs every test:
#   1. the main build (GCC) with all unit, GPU and GUI tests;
#   2. the GPU tests again with the Vulkan validation layers, failing on any validation error;
#   3. the reader tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang);
#   4. a short bounded run of every libFuzzer target (clang).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# Mesa's software Vulkan device serves machines without a GPU.
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}

echo "== main build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600

echo "== GPU tests with validation layers"
if ctest --test-dir build -N -L gpu | grep -q "Total Tests: [1-9]"; then
  log=build/gpu-validation.log
  VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation MIRREL_VULKAN_VALIDATION=1 \
    ctest --test-dir build -L gpu --output-on-failure -j "$jobs" -V >"$log" 2>&1 || { cat "$log"; exit 1; }
  if grep -q "Validation Error" "$log"; then
    grep -n -A3 "Validation Error" "$log" | head -100
    echo "Vulkan validation errors found"
    exit 1
  fi
  grep -E "tests passed|tests failed" "$log" || true
fi

echo "== sanitizer build (ASan + UBSan) of the reader tests"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKESTRUNE_SANITIZE=ON -DKESTRUNE_GUI=OFF -DKESTRUNE_BENCH=OFF
# Only the programs that hold reader tests: the rest adds build time and no sanitizer coverage.
reader_targets=$(grep -l 'LABELS "[^"]*reader' build-asan/*/*_labels.cmake build-asan/*/*/*_labels.cmake 2>/dev/null \
  | xargs -r -n1 basename | sed 's/_labels.cmake$//' | sort -u)
cmake --build build-asan -j "$jobs" --target ${reader_targets:-all}
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L reader --timeout 900

echo "== fuzzers (bounded runs)"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRUNE_FUZZ=ON -DKESTRUNE_GUI=OFF -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF
cmake --build build-fuzz -j "$jobs"
fuzz_seconds=${KESTRUNE_FUZZ_SECONDS:-20}
shopt -s nullglob
for fuzzer in build-fuzz/src/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "-- $name (${fuzz_seconds}s)"
  "$fuzzer" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
    >"build-fuzz/$name.log" 2>&1 || { tail -60 "build-fuzz/$name.log"; exit 1; }
done

echo "all test stages passed"
