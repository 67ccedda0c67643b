#!/usr/bin/env bash
# The layer rule: an object file of one layer may refer only to symbols its
# own layer or a layer below it defines (or that come from outside the
# project). Works on the object files, so a static build is held to it as a
# shared one is.
#   check_layers.sh [--sanitized] NM LIST
#     LIST: "layer NAME" lines, bottom layer first, each followed by its
#     object files, one a line. --sanitized: the objects are instrumented by
#     UBSan, whose checks of dynamic types refer to the type information of
#     every class whose members a layer calls (the image object's is in the
#     render layer): references to type information are not counted.
set -euo pipefail
sanitized=0
if [ "${1:-}" = --sanitized ]; then
  sanitized=1
  shift
fi
[ "$#" -eq 2 ] || { echo "usage: $0 [--sanitized] NM LIST" >&2; exit 2; }
nm="$1"
list="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/pngcanvas-layers.XXXXXX")"
trap 'rm -rf "$work"' EXIT

layers=()
while IFS= read -r line; do
  case "$line" in
    'layer '*) layers+=("${line#layer }"); : >"$work/${#layers[@]}.objects" ;;
    '') ;;
    *) [ "${#layers[@]}" -gt 0 ] || { echo "check_layers: $list: an object before any layer" >&2; exit 2; }
       printf '%s\n' "$line" >>"$work/${#layers[@]}.objects" ;;
  esac
done <"$list"
[ "${#layers[@]}" -gt 1 ] || { echo "check_layers: $list names fewer than two layers" >&2; exit 2; }

# defined: "LEVEL SYMBOL"; undefined: "LEVEL SYMBOL OBJECT".
: >"$work/defined"
: >"$work/undefined"
for level in $(seq 1 "${#layers[@]}"); do
  while IFS= read -r object; do
    "$nm" -P -g --defined-only "$object" | awk -v l="$level" 'NF >= 2 && $2 != "U" { print l, $1 }' >>"$work/defined"
    "$nm" -P -u "$object" | awk -v l="$level" -v o="$object" 'NF >= 2 { print l, $1, o }' >>"$work/undefined"
  done <"$work/$level.objects"
done

# A symbol's level is the lowest layer that defines it.
awk -v sanitized="$sanitized" '
     NR == FNR { if (!($2 in low) || $1 < low[$2]) low[$2] = $1; next }
     sanitized && $2 ~ /^_ZT[IS]/ { next }
     ($2 in low) && low[$2] > $1 { print $1, low[$2], $2, $3 }' \
  "$work/defined" "$work/undefined" | sort -u >"$work/upward"

if [ -s "$work/upward" ]; then
  demangle=cat
  command -v c++filt >/dev/null && demangle=c++filt
  while read -r from to symbol object; do
    echo "check_layers: ${layers[$((from - 1))]} calls upward into ${layers[$((to - 1))]}:" \
      "$(printf '%s\n' "$symbol" | "$demangle") (from $(basename "$object"))" >&2
  done <"$work/upward"
  echo "check_layers: $(wc -l <"$work/upward") references from a layer to one above it" >&2
  exit 1
fi
echo "check_layers: ${layers[*]}: no layer refers to one above it" \
  "($(wc -l <"$work/undefined") references checked)"
