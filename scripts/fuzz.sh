#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/ and runs each for FUZZ_SECONDS seconds (default 30), one after the other; FUZZ_TARGETS
# (names separated by blanks) runs only some. Non-zero when a target crashes or breaks an
# invariant: the input is then left in fuzz/regressions/<target>/, where the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

WITH_FUZZ=1 scripts/setup.sh
seconds=${FUZZ_SECONDS:-30}
build_dir=build-fuzz

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DREPORTPLIM_FUZZ=ON -DREPORTPLIM_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_targets -j 2

targets=${FUZZ_TARGETS:-$(cd fuzz/corpus && ls)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for target in $targets; do
  echo "fuzz: $target for ${seconds}s"
  # New inputs found go to the build folder; the committed seeds are only read.
  mkdir -p "$build_dir/corpus/$target" "fuzz/regressions/$target"
  dictionary=()
  [ -f "fuzz/dict/$target.dict" ] && dictionary=(-dict="fuzz/dict/$target.dict")
  if ! "$build_dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      "${dictionary[@]}" -artifact_prefix="fuzz/regressions/$target/" \
      "$build_dir/corpus/$target" "fuzz/corpus/$target" >"$build_dir/fuzz_$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$build_dir/fuzz_$target.log"
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build_dir/fuzz_$target.log" | tail -n 1 || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: crashes in ${failed[*]}; inputs in fuzz/regressions/" >&2
  exit 1
fi
echo "fuzz: no crash"
