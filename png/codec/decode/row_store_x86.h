// Vector row store routines for x86 (SSE2, SSSE3 and AVX2), compiled with
// per-function target attributes: whole rows and Adam7 rows of truecolour
// pixels when the gamma table is the identity, of grey with alpha and of
// 16-bit grey (the high-byte pick), 2-bit samples split into nibbles, and
// Adam7 rows of 8-bit indices and pass 7 of packed ones. Each stores the
// same bytes as its scalar routine, which stays its reference.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PNGCANVAS_X86_ROW_STORE 1

#include "png/codec/cpu_features.h"
#include "png/codec/decode/row_store.h"
#include "png/codec/row_formats.h"

namespace png::x86 {

// The vector routines of the format at the level: for whole rows, and for
// Adam7 rows, where pass 7 (which covers every column) goes through the one
// for whole rows. Each is nullptr when the level has none for it (or none
// without gamma mapping and the table is not the identity): packed indices
// of 1, 4 and 8 bits have one for Adam7 rows only.
struct VectorRowStores {
  RowStoreRoutine whole_row = nullptr;
  PassRowStoreRoutine adam7 = nullptr;
};

VectorRowStores VectorRowStoresFor(SimdLevel level, RowFormat format, bool identity_gamma);

// Adam7 rows of passes 1 to 6 at SSSE3 (row_store_x86_adam7.cpp): pixels two
// and four apart shuffled into 16-byte windows of the store row, the other
// pixels of each window kept; truecolour ones store without gamma mapping,
// for the identity table only. Pass 7 goes through the whole-row routines.
// The packed one serves 8-bit indices (passes 1 to 6) and pass 7 of 1- and
// 4-bit ones, and hands every other row to the scalar routine.
extern const PassRowStoreRoutine StorePassColumnsPackedSsse3;
extern const PassRowStoreRoutine StorePassColumnsIndex16Ssse3;
extern const PassRowStoreRoutine StorePassColumnsRgb8Ssse3;
extern const PassRowStoreRoutine StorePassColumnsRgb16Ssse3;
extern const PassRowStoreRoutine StorePassColumnsRgba8Ssse3;
extern const PassRowStoreRoutine StorePassColumnsRgba16Ssse3;
extern const PassRowStoreRoutine StorePassColumnsGreyAlpha8Ssse3;
extern const PassRowStoreRoutine StorePassColumnsGreyAlpha16Ssse3;

}  // namespace png::x86

#endif
