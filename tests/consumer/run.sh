#!/usr/bin/env bash
# Consumer test: installs the library into a temporary prefix, once as static
# and once as shared libraries, and builds and runs a small program against
# each install with CMake (find_package, pngcanvas::pngcanvas, no standard
# asked for) and with pkg-config (as C++20). Last, no binary of the builds or
# installs may load libraries from the working directory (.ci/check-runpath).
#   tests/consumer/run.sh      needs cmake, pkg-config, a C++20 compiler, zlib
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/pngcanvas-consumer.XXXXXX")"
trap 'rm -rf "$work"' EXIT
sample="$root/samples/sample.png"
expected="200 x 150, pngcanvas $(sed -n 's/^project(pngcanvas VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
jobs="${PNGCANVAS_JOBS:-2}"

# Runs a built consumer and compares its line with the expected one.
check() {
  local what="$1" got
  shift
  got="$("$@" "$sample")"
  if [ "$got" != "$expected" ]; then
    echo "consumer ($what): printed '$got', expected '$expected'" >&2
    exit 1
  fi
  echo "consumer ($what): $got"
}

# Fails unless the program does (shared) or does not (static) load the
# library's shared objects.
check_linkage() {
  local what="$1" program="$2" want="$3" needed
  needed="$(readelf -d "$program" | grep -c 'NEEDED.*libpngcanvas' || true)"
  if { [ "$want" = shared ] && [ "$needed" -eq 0 ]; } || { [ "$want" = static ] && [ "$needed" -ne 0 ]; }; then
    echo "consumer ($what): expected $want linkage, readelf shows $needed pngcanvas libraries" >&2
    exit 1
  fi
}

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  prefix="$work/prefix-$kind"
  echo "== $kind: build and install into a temporary prefix =="
  cmake -S "$root" -B "$work/build-$kind" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS="$shared" \
    -DPNGCANVAS_BUILD_TESTS=OFF -DPNGCANVAS_WERROR="${PNGCANVAS_WERROR:-OFF}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/build-$kind" -j"$jobs" >/dev/null
  cmake --install "$work/build-$kind" >/dev/null

  echo "== $kind: CMake consumer =="
  cmake -S "$here" -B "$work/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/cmake-$kind" >/dev/null
  check "CMake, $kind" "$work/cmake-$kind/consumer"
  check_linkage "CMake, $kind" "$work/cmake-$kind/consumer" "$kind"

  echo "== $kind: pkg-config consumer =="
  pc="$(find "$prefix" -name pngcanvas.pc -print -quit)"
  [ -n "$pc" ] || { echo "consumer: no pngcanvas.pc under the prefix" >&2; exit 1; }
  export PKG_CONFIG_PATH="$(dirname "$pc")"
  # shellcheck disable=SC2046  # the flags are meant to split
  "${CXX:-c++}" -std=c++20 -o "$work/pc-$kind" "$here/consumer.cpp" \
    $(pkg-config --cflags pngcanvas) $(pkg-config --libs pngcanvas)
  check "pkg-config, $kind" env LD_LIBRARY_PATH="$(pkg-config --variable=libdir pngcanvas)" \
    "$work/pc-$kind"
  check_linkage "pkg-config, $kind" "$work/pc-$kind" "$kind"
done
echo "== search paths of the builds, installs and consumers above =="
"$root/.ci/check-runpath" "$work"
echo "consumer: every install builds and runs"
