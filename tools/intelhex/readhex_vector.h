// The reader's fast path on the vector unit (hexvector.h), chosen at run time; the portable path
// serves everywhere else.
#pragma once

#include <cstdint>

#include "dostext.h"
#include "hexvector.h"

#if HEX_VECTOR
struct FastImage;
// ReadHexFast on AVX2; only to be called when HexVectorUsable() is true.
std::int64_t ReadHexFastVector(DosIn& f, const FastImage& image);
#endif
