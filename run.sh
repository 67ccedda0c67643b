#!/usr/bin/env bash
# Builds the command when needed (its own build tree, build/tool, without the
# tests) and runs it.
#   ./run.sh IN OUT   compose IN onto the 256 x 192 canvas and write OUT
#   ./run.sh          run on the bundled sample and say where the output went
# JOBS sets the number of compile jobs (default: all processors).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build/tool"
log="$build/run-sh-build.log"

say() { echo "run.sh: $*" >&2; }

# Progress goes to standard error, compiler output to the log unless a step fails.
step() {
  if ! "$@" >>"$log" 2>&1; then
    say "failed; the last lines of $log:"
    tail -n 30 "$log" >&2
    exit 1
  fi
}

# Installs what .ci/packages lists and this machine lacks (as root), or says what to install.
"$here/.ci/ensure-packages"
if [ ! -f "$build/CMakeCache.txt" ]; then
  mkdir -p "$build"
  : >"$log"
  say "first build: configuring the tool alone in build/tool (no tests, GoogleTest not needed)"
  step cmake --preset tool -S "$here"
  # Configuring names the inflate engine the build uses (ISA-L or zlib).
  engine="$(grep -m1 'inflate engine' "$log" || true)"
  [ -z "$engine" ] || say "${engine#-- }"
fi
if [ ! -x "$build/pngcanvas" ]; then
  say "compiling pngcanvas with ${JOBS:-$(nproc)} jobs (about half a minute on two cores)..."
  step cmake --build "$build" --target pngcanvas --parallel "${JOBS:-$(nproc)}"
  say "built $build/pngcanvas"
elif [ -n "$(find "$here/app" "$here/png" "$here/platform" "$here/CMakeLists.txt" \
  -newer "$build/pngcanvas" -print -quit)" ]; then
  say "sources changed: rebuilding pngcanvas..."
  step cmake --build "$build" --target pngcanvas --parallel "${JOBS:-$(nproc)}"
fi

if [ "$#" -eq 0 ]; then
  out="$here/build/sample-canvas.png"
  "$build/pngcanvas" "$here/samples/sample.png" "$out"
  echo "pngcanvas: composed samples/sample.png onto the canvas; output written to $out"
else
  exec "$build/pngcanvas" "$@"
fi
