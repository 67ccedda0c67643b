#!/bin/sh
# Batch benchmark: every file of a folder (the real-world corpus by default)
# through the command's steps, one process per file, $(nproc) at a time
# (xargs -P), as a batch job runs the tool. Files per second with helper
# threads auto (the tool's behaviour) and never, in interleaved passes; the
# median pass of each is reported, with auto/never.
#
# Usage: bench/batch_bench.sh [--passes N] [--repeat R] [--jobs J] [FOLDER]
#   --passes N  timed passes per setting (default 7), auto and never alternating
#   --repeat R  each pass runs the folder's files R times over (default 20),
#               so that a pass lasts long enough to time
#   --jobs J    processes at a time (default: nproc)
# Run it under `taskset -c 0` or `taskset -c 0,1` for one or two usable CPUs.
#
# The "never" run cannot come from the tool, which has no switch: it uses
# bench/command_steps, the tool's steps with the setting given, built by the
# bench preset (or set COMMAND_STEPS). Its canvases are checked against the
# tool's (PNGCANVAS_BIN, default the bench build's) before timing.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
passes=7
repeat=20
jobs=$(nproc)
folder=""
while [ $# -gt 0 ]; do
  case "$1" in
    --passes) passes=$2; shift ;;
    --repeat) repeat=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    *) folder=$1 ;;
  esac
  shift
done
if [ -z "$folder" ]; then
  shared=${PNGCANVAS_SHARED:-$root/../shared}
  folder=$shared/corpus/real
fi
[ -d "$folder" ] || { echo "batch_bench: no folder $folder" >&2; exit 1; }

steps=${COMMAND_STEPS:-$root/build/bench/bench/command_steps}
tool=${PNGCANVAS_BIN:-$root/build/bench/pngcanvas}
if [ ! -x "$steps" ] || [ ! -x "$tool" ]; then
  (cd "$root" && cmake --preset bench >/dev/null && cmake --build --preset bench --target command_steps pngcanvas >/dev/null)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/auto" "$work/never" "$work/tool"
list=$work/list
i=0
while [ "$i" -lt "$repeat" ]; do
  ls "$folder"/*.png >>"$list"
  i=$((i + 1))
done
files=$(ls "$folder"/*.png | wc -l)
runs=$((files * repeat))

# Same canvases as the tool, either way.
for f in "$folder"/*.png; do
  b=$(basename "$f")
  "$tool" "$f" "$work/tool/$b" 2>/dev/null || true
done
"$steps" --helpers auto --out-dir "$work/auto" "$folder"/*.png 2>/dev/null || true
"$steps" --helpers never --out-dir "$work/never" "$folder"/*.png 2>/dev/null || true
for f in "$work"/tool/*.png; do
  b=$(basename "$f")
  if ! cmp -s "$f" "$work/auto/$b" || ! cmp -s "$f" "$work/never/$b"; then
    echo "batch_bench: $b: the steps' canvas is not the tool's" >&2
    exit 1
  fi
done

now() { date +%s.%N; }
one_pass() {
  start=$(now)
  xargs -P "$jobs" -n 1 "$steps" --helpers "$1" --out-dir "$work/$1" <"$list" 2>/dev/null || true
  end=$(now)
  echo "$runs $start $end" | awk '{ printf "%.1f\n", $1 / ($3 - $2) }'
}

one_pass auto >/dev/null  # warm-up: page cache, binaries
: >"$work/auto.rates"
: >"$work/never.rates"
p=0
while [ "$p" -lt "$passes" ]; do
  if [ $((p % 2)) -eq 0 ]; then
    one_pass auto >>"$work/auto.rates"
    one_pass never >>"$work/never.rates"
  else
    one_pass never >>"$work/never.rates"
    one_pass auto >>"$work/auto.rates"
  fi
  p=$((p + 1))
done

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
auto=$(median "$work/auto.rates")
never=$(median "$work/never.rates")
cpus=$(nproc)
echo "Batch: $files files x $repeat, $jobs processes at a time, $cpus usable CPUs, median of $passes passes"
echo ""
echo "| helpers | files/s | passes |"
echo "|---|---|---|"
echo "| auto | $auto | $(tr '\n' ' ' <"$work/auto.rates")|"
echo "| never | $never | $(tr '\n' ' ' <"$work/never.rates")|"
echo ""
echo "auto/never: $(echo "$auto $never" | awk '{ printf "%.3f", $1 / $2 }')"
