#!/usr/bin/env bash
# Builds the release binary when needed and runs pngcanvas.
#   ./run.sh IN OUT   compose IN onto the 256 x 192 canvas and write OUT
#   ./run.sh          run on the bundled sample and say where the output went
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build/release"
"$here/.ci/ensure-packages"
if [ ! -x "$build/pngcanvas" ] || [ -n "$(find "$here/app" "$here/png" "$here/platform" -newer "$build/pngcanvas" -print -quit)" ]; then
  cmake --preset release -S "$here" >/dev/null
  cmake --build "$build" --target pngcanvas -j"$(nproc)" >/dev/null
fi
if [ "$#" -eq 0 ]; then
  out="$here/build/sample-canvas.png"
  "$build/pngcanvas" "$here/samples/sample.png" "$out"
  echo "pngcanvas: composed samples/sample.png onto the canvas; output written to $out"
else
  exec "$build/pngcanvas" "$@"
fi
