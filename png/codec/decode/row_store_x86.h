// Vector row store routines for x86 (SSE2 and SSSE3 shuffles), compiled with
// per-function target attributes: whole rows of truecolour pixels when the
// gamma table is the identity, and the high-byte pick of 16-bit grey and
// grey with alpha. Each stores the same bytes as its scalar routine, which
// stays its reference.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PNGCANVAS_X86_ROW_STORE 1

#include "png/codec/cpu_features.h"
#include "png/codec/decode/row_store.h"
#include "png/codec/row_formats.h"

namespace png::x86 {

// The vector routines of the format at the level: for whole rows, and for
// Adam7 rows, where pass 7 (which covers every column) goes through the one
// for whole rows. Both are nullptr when the level has none (or none without
// gamma mapping and the table is not the identity).
struct VectorRowStores {
  RowStoreRoutine whole_row = nullptr;
  PassRowStoreRoutine adam7 = nullptr;
};

VectorRowStores VectorRowStoresFor(SimdLevel level, RowFormat format, bool identity_gamma);

}  // namespace png::x86

#endif
