// The writer's full records on the vector unit (hexvector.h), chosen at run time; the portable
// form in intelhex.cpp serves everywhere else and gives the same bytes.
#pragma once

#include <cstddef>

#include "hexvector.h"

#if HEX_VECTOR
// Puts uRecords data records of 16 bytes each, from pData on, the first at load address uAddress
// and each next one 16 higher (wrapping at 0xFFFF), at p: 45 characters each, its CR LF
// included. Each record's bytes are read before any of its characters is written. Only to be
// called when HexVectorUsable() is true.
void PutRecordsVector(unsigned char* p, const unsigned char* pData, std::size_t uRecords,
                      unsigned uAddress);
#endif
