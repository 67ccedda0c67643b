// Vector row gatherers for x86: truecolour whole rows when the inverse gamma
// table is the identity, where gathering is a byte shuffle. Compiled with
// per-function target attributes; each gives the bytes of the scalar
// gatherer it replaces, which stays its reference.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PNGCANVAS_X86_ROW_GATHER 1

#include "png/codec/cpu_features.h"
#include "png/codec/encode/row_gather.h"
#include "png/codec/row_formats.h"

namespace png::x86 {

// The whole-row gatherer that level has for the format, or nullptr (then the
// scalar one serves). Only for an identity inverse gamma table.
RowGatherer VectorRowGatherer(SimdLevel level, RowFormat format, bool identity_gamma);

}  // namespace png::x86

#endif
