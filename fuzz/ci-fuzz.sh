#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time on the seed corpus.
# Any crash, leak or sanitizer report fails, and the input is printed as hex.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${FUZZ_SECONDS:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${FUZZ_BUILD_JOBS:-2}"
build=build/fuzz
seeds="$build/seeds"
rm -rf "$seeds" && mkdir -p "$seeds"
"$build/fuzz/fuzz_seed_maker" "$seeds"
shared="${PNGCANVAS_SHARED_DIR:-../shared}"
if [ -d "$shared/pngsuite" ]; then
  cp "$shared"/pngsuite/*.png "$seeds/"
elif [ "${CI:-}" = "true" ]; then
  echo "fuzz: conformance data missing under CI: $shared/pngsuite" >&2
  exit 1
fi
status=0
for target in load_fuzzer command_fuzzer inflate_fuzzer; do
  corpus="$build/corpus-$target"
  artifacts="$build/artifacts-$target"
  rm -rf "$artifacts" && mkdir -p "$corpus" "$artifacts"
  echo "== fuzzing $target for ${seconds}s =="
  if ! ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
      "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -dict=fuzz/png.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
      "$corpus" "$seeds" 2>"$build/$target.log"; then
    status=1
    tail -n 60 "$build/$target.log"
    for crash in "$artifacts"/*; do
      [ -f "$crash" ] || continue
      echo "-- input that failed ($crash), as hex:"
      od -A x -t x1z -v "$crash" | head -n 200 || true
    done
  else
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$build/$target.log" | tail -n 2 || true
  fi
done
exit "$status"
