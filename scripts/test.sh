#!/usr/bin/env bash
# Installs every dependency, builds everything and runs every test:
#   1. the main build (GCC) with all unit, GPU and GUI tests;
#   2. the GPU tests again with the Vulkan validation layers, failing on any validation error;
#   3. the reader tests under AddressSanitizer + UndefinedBehaviorSanitizer (clang);
#   4. a short bounded run of every libFuzzer target (the same clang tree).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
# Mesa's software Vulkan device serves machines without a GPU.
export VK_ICD_FILENAMES=${VK_ICD_FILENAMES:-/usr/share/vulkan/icd.d/lvp_icd.x86_64.json}

echo "== main build"
# Unity batches and no debug information: the same code and optimisation in half the build time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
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

echo "== clang build: reader tests under ASan + UBSan, and the fuzzers"
# One tree serves both: the libraries are compiled once with the sanitizers and the fuzzers'
# coverage hooks. -O1 keeps the sanitized tests quick; asserts stay on; line tables name the
# lines of a report.
CC=clang-14 CXX=clang++-14 cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DCMAKE_UNITY_BUILD=ON -DKESTRUNE_SANITIZE=ON -DKESTRUNE_FUZZ=ON -DKESTRUNE_GUI=OFF -DKESTRUNE_BENCH=OFF
# Only the programs that hold reader tests: the rest adds build time and no sanitizer coverage.
reader_targets=$(grep -l 'LABELS "[^"]*reader' build-clang/*/*_labels.cmake build-clang/*/*/*_labels.cmake 2>/dev/null \
  | xargs -r -n1 basename | sed 's/_labels.cmake$//' | sort -u)
fuzz_targets=$(ninja -C build-clang -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): phony$/\1/p' | sort -u)
cmake --build build-clang -j "$jobs" --target $reader_targets $fuzz_targets
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-clang --output-on-failure -j "$jobs" -L reader --timeout 900

echo "== fuzzers (bounded runs, $jobs at a time)"
fuzz_seconds=${KESTRUNE_FUZZ_SECONDS:-20}
run_fuzzer() {
  local name=$1 seconds=$2
  local corpus="build-clang/corpus/$name"
  mkdir -p "$corpus"
  if "build-clang/src/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" \
      >"build-clang/$name.log" 2>&1; then
    echo "-- $name (${seconds}s) passed"
  else
    tail -60 "build-clang/$name.log"
    echo "-- $name failed"
    return 1
  fi
}
export -f run_fuzzer
printf '%s\n' $fuzz_targets | xargs -P "$jobs" -I{} bash -c 'run_fuzzer "$1" "$2"' _ {} "$fuzz_seconds"

echo "all test stages passed"
