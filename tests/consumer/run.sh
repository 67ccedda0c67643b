#!/usr/bin/env bash
# Consumer test: builds the library twice, static and shared, as the README
# says (BUILD_SHARED_LIBS), installs each with --strip into a temporary
# prefix that is not on the loader's path, and against each install:
#  - runs the installed tool;
#  - builds two programs, one using the object model (consumer.cpp) and one
#    using only <pngcanvas/png/pixels.h> (pixels_consumer.cpp), with CMake
#    (find_package, pngcanvas::pngcanvas, no standard asked for) and with
#    pkg-config (as C++20, a search path to the prefix's lib/ as a user of a
#    private prefix gives it), and runs them with no LD_LIBRARY_PATH;
#  - builds examples/ on its own against the install and runs its tests;
#  - checks that a C++17 compile stops first at the headers' own message, that
#    every macro an installed header defines has the project's prefix, and
#    that the static package names no library path of the building machine;
#  - for the shared install, checks its exported symbols (.ci/check-exports).
# Last, no binary of the builds or installs may load libraries from the
# working directory (.ci/check-runpath).
#   tests/consumer/run.sh      needs cmake, pkg-config, a C++20 compiler, zlib
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/pngcanvas-consumer.XXXXXX")"
trap 'rm -rf "$work"' EXIT
sample="$root/samples/sample.png"
version="$(sed -n 's/^project(pngcanvas VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
expected_object="200 x 150, TChunkIHDR, pngcanvas $version
caught EPNGInvalidFileHeader"
expected_pixels=""  # the first build's line; every other build must print the same
jobs="${PNGCANVAS_JOBS:-2}"
cxx="${CXX:-c++}"
unset LD_LIBRARY_PATH

fail() {
  echo "consumer: $*" >&2
  exit 1
}

# Runs both programs of one build and compares what they print.
check_programs() {
  local what="$1" dir="$2" got
  got="$("$dir/consumer" "$sample" "$here/consumer.cpp")" || fail "($what) consumer failed: $got"
  [ "$got" = "$expected_object" ] || fail "($what) consumer printed '$got', expected '$expected_object'"
  got="$("$dir/pixels_consumer" "$sample")" || fail "($what) pixels_consumer failed: $got"
  case "$got" in "200 x 150 RGBA, samples sum to "[1-9]*) ;; *) fail "($what) pixels_consumer printed '$got'" ;; esac
  [ -n "$expected_pixels" ] || expected_pixels="$got"
  [ "$got" = "$expected_pixels" ] || fail "($what) pixels_consumer printed '$got', another build '$expected_pixels'"
  echo "consumer ($what): object model and pixels.h programs run"
}

# Fails unless the program does (shared) or does not (static) load the
# library's shared object.
check_linkage() {
  local what="$1" program="$2" want="$3" needed
  needed="$(readelf -d "$program" | grep -c 'NEEDED.*libpngcanvas' || true)"
  if { [ "$want" = shared ] && [ "$needed" -ne 1 ]; } || { [ "$want" = static ] && [ "$needed" -ne 0 ]; }; then
    fail "($what) expected $want linkage, readelf shows $needed pngcanvas libraries"
  fi
}

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  prefix="$work/prefix-$kind"
  echo "== $kind: build and install (--strip) into a temporary prefix =="
  cmake -S "$root" -B "$work/build-$kind" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS="$shared" \
    -DPNGCANVAS_BUILD_TESTS=OFF -DPNGCANVAS_WERROR="${PNGCANVAS_WERROR:-OFF}" >/dev/null
  cmake --build "$work/build-$kind" -j"$jobs" >/dev/null
  cmake --install "$work/build-$kind" --prefix "$prefix" --strip >/dev/null
  libs="$(find "$prefix" -name 'libpngcanvas*' -type f | wc -l)"
  [ "$libs" -eq 1 ] || fail "($kind) expected one libpngcanvas file in the prefix, found $libs"

  echo "== $kind: the installed tool =="
  "$prefix/bin/pngcanvas" "$sample" "$work/tool-$kind.png" || fail "($kind) the installed tool failed"
  built="$(find "$work/build-$kind" -name pngcanvas -type f -perm -u=x -print -quit)"
  "$built" "$sample" "$work/tool-$kind-tree.png"
  cmp -s "$work/tool-$kind.png" "$work/tool-$kind-tree.png" ||
    fail "($kind) the installed tool wrote another file than the build tree's"
  if [ -f "$work/tool-static.png" ]; then
    cmp -s "$work/tool-$kind.png" "$work/tool-static.png" || fail "($kind) the tool wrote another file than the static one"
  fi
  echo "consumer ($kind): $prefix/bin/pngcanvas runs"

  echo "== $kind: CMake consumers =="
  cmake -S "$here" -B "$work/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/cmake-$kind" >/dev/null
  check_programs "CMake, $kind" "$work/cmake-$kind"
  check_linkage "CMake, $kind" "$work/cmake-$kind/pixels_consumer" "$kind"

  echo "== $kind: pkg-config consumers =="
  pc="$(find "$prefix" -name pngcanvas.pc -print -quit)"
  [ -n "$pc" ] || fail "no pngcanvas.pc under the prefix"
  export PKG_CONFIG_PATH="$(dirname "$pc")"
  libdir="$(pkg-config --variable=libdir pngcanvas)"
  mkdir -p "$work/pc-$kind"
  for program in consumer pixels_consumer; do
    # shellcheck disable=SC2046  # the flags are meant to split
    "$cxx" -std=c++20 -o "$work/pc-$kind/$program" "$here/$program.cpp" \
      $(pkg-config --cflags pngcanvas) $(pkg-config --libs pngcanvas) -Wl,-rpath,"$libdir"
  done
  check_programs "pkg-config, $kind" "$work/pc-$kind"
  check_linkage "pkg-config, $kind" "$work/pc-$kind/pixels_consumer" "$kind"

  echo "== $kind: examples/ built on its own against the install =="
  cmake -S "$root/examples" -B "$work/examples-$kind" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/examples-$kind" >/dev/null
  ctest --test-dir "$work/examples-$kind" --output-on-failure >"$work/examples-$kind.log" ||
    { cat "$work/examples-$kind.log" >&2; fail "($kind) the examples' tests failed"; }
  echo "consumer ($kind): $(grep -o '[0-9]*% tests passed.*' "$work/examples-$kind.log" || tail -n 1 "$work/examples-$kind.log")"

  echo "== $kind: a C++17 compile stops at the headers' own message =="
  if "$cxx" -std=c++17 -fsyntax-only -I"$prefix/include" "$here/cxx17.cpp" 2>"$work/cxx17.log"; then
    fail "($kind) the headers compiled as C++17"
  fi
  first="$(grep -m1 -E 'error' "$work/cxx17.log" || true)"
  case "$first" in
    *"pngcanvas needs C++20: compile with -std=c++20"*) echo "consumer ($kind): C++17 stops at: ${first#*error: }" ;;
    *) fail "($kind) the first C++17 error is not the headers' message: $first" ;;
  esac

  # Installed macros carry the project's prefix; the headers' helpers (names
  # ending in _) are undefined in the header that defines them.
  while IFS= read -r header; do
    for macro in $(sed -n 's/^#define \([A-Za-z_0-9]*\).*/\1/p' "$header"); do
      case "$macro" in PNGCANVAS_*) ;; *) fail "($kind) ${header#"$prefix/"} defines $macro, outside the PNGCANVAS_ prefix" ;; esac
      case "$macro" in
        *_) grep -q "^#undef $macro\$" "$header" || fail "($kind) ${header#"$prefix/"} leaves its helper $macro defined" ;;
      esac
    done
  done < <(find "$prefix/include" -name '*.h')

  if [ "$kind" = static ]; then
    # The package finds zlib, threads and ISA-L at the consumer's configure.
    if grep -rEn '/[^";]*lib(isal|z)\.(so|a)' "$prefix/lib"*/cmake "$pc"; then
      fail "(static) the installed package names a library path of this machine (above)"
    fi
    echo "consumer (static): the package names no library path of the building machine"
  else
    "$root/.ci/check-exports" "$prefix"
  fi
done
echo "== search paths of the builds, installs and consumers above =="
"$root/.ci/check-runpath" "$work"
echo "consumer: every install builds and runs"
