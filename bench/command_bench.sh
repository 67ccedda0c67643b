#!/bin/sh
# Whole-command benchmark: runs `pngcanvas IN OUT` on large inputs and reports
# the wall time (median of the runs) and the peak resident memory, with
# ImageMagick and libvips doing the same placement on the black 256 x 192
# canvas beside it when they are installed.
#
# Usage: bench/command_bench.sh [--huge] [--runs N] [--extra-only] [EXTRA.png ...]
#   --huge        also generate and run a 10000 x 10000 RGBA input (slow to make)
#   --runs N      runs per tool and input (default 3)
#   --extra-only  run the EXTRA inputs alone, none of the generated ones
#   EXTRA.png     further inputs, for instance the files of a corpus folder
#
# With hyperfine installed the time is its median over N runs (at least 10,
# after 3 warm-up runs), in milliseconds: small inputs take a few
# milliseconds, below what GNU time resolves. Run the script under
# `taskset -c 0` to measure one allowed core.
#
# Needs: cmake and a C++20 compiler (the tool is built in Release under
# build/command-bench, or set PNGCANVAS_BIN), python3 (input generator),
# GNU time at /usr/bin/time (Debian package "time").
# Peers, benchmarks only, never used by the tool or its tests:
#   apt-get install imagemagick libvips-tools
# ImageMagick:  convert IN -background black -gravity north -extent 256x192 -alpha off -strip PNG24:OUT
#   (blends over black, but places odd offsets one column differently)
# libvips:      vips gravity IN t.v north 256 192 && vips flatten t.v OUT
#   (for inputs with an alpha band; flatten would take an RGB picture's blue
#   as alpha, so those are placed by vips gravity IN OUT north 256 192 alone)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
runs=3
huge=""
extra=""
extra_only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --huge) huge=--huge ;;
    --runs) runs=$2; shift ;;
    --extra-only) extra_only=1 ;;
    *) extra="$extra $1" ;;
  esac
  shift
done

work=${BENCH_WORK:-$root/build/command-bench}
inputs=$work/inputs
mkdir -p "$inputs" "$work/out"

if [ -z "${PNGCANVAS_BIN:-}" ]; then
  cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DPNGCANVAS_BUILD_TESTS=OFF >/dev/null
  cmake --build "$work/build" --target pngcanvas -j2 >/dev/null
  PNGCANVAS_BIN=$work/build/pngcanvas
fi
if [ -z "$extra_only" ]; then
  python3 "$here/make_command_inputs.py" "$inputs" $huge
  generated="$inputs"/*.png
else
  generated=""
fi
hyperfine_bin=$(command -v hyperfine || true)

convert_bin=""
for candidate in /usr/bin/convert "$(command -v magick || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then convert_bin=$candidate; break; fi
done
vips_bin=$(command -v vips || true)

# measure LABEL COMMAND...: runs it $runs times; prints median seconds and the
# largest peak RSS in MiB. Every command runs through sh -c so that two-step
# peers are timed as a whole (peak memory is then the larger step's). With
# hyperfine the median comes from it (and the runs above give the memory).
measure() {
  label=$1
  shift
  times=""
  peak=0
  i=0
  status=ok
  while [ $i -lt "$runs" ]; do
    if ! /usr/bin/time -f "%e %M" -o "$work/time.txt" sh -c "$*" >/dev/null 2>"$work/err.txt"; then
      status="failed: $(head -c 120 "$work/err.txt" | tr '\n' ' ')"
    fi
    read -r seconds kib <"$work/time.txt" || true
    times="$times $seconds"
    [ "$kib" -gt "$peak" ] && peak=$kib
    i=$((i + 1))
  done
  median=$(printf '%s\n' $times | sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}')
  if [ -n "$hyperfine_bin" ] && [ "$status" = ok ]; then
    hyperfine_runs=$((runs < 10 ? 10 : runs))
    "$hyperfine_bin" -N -w 3 -r "$hyperfine_runs" --export-json "$work/hyperfine.json" "sh -c \"$*\"" \
      >/dev/null 2>&1 &&
      median=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['median'])" \
        "$work/hyperfine.json")
  fi
  printf '  %-12s %8.2f ms %8.1f MiB  %s\n' "$label" "$(echo "$median" | awk '{print $1 * 1000}')" \
    "$(echo "$peak" | awk '{print $1 / 1024}')" "$status"
}

for input in $generated $extra; do
  [ -f "$input" ] || continue
  name=$(basename "$input" .png)
  echo "$name ($(du -h "$input" | cut -f1))"
  out=$work/out/$name
  measure pngcanvas "'$PNGCANVAS_BIN' '$input' '$out-pngcanvas.png'"
  if [ -n "$convert_bin" ]; then
    measure imagemagick "'$convert_bin' '$input' -background black -gravity north -extent 256x192 \
-alpha off -strip 'PNG24:$out-magick.png'"
  fi
  if [ -n "$vips_bin" ]; then
    # flatten takes the last band as alpha: without an alpha band (odd band
    # count) the placed picture is written as it is.
    bands=$(vipsheader -f bands "$input" 2>/dev/null || echo 4)
    if [ $((bands % 2)) -eq 0 ]; then
      measure vips "'$vips_bin' gravity '$input' '$out-t.v' north 256 192 && \
'$vips_bin' flatten '$out-t.v' '$out-vips.png' && rm -f '$out-t.v'"
    else
      measure vips "'$vips_bin' gravity '$input' '$out-vips.png' north 256 192"
    fi
  fi
done
