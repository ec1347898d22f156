// The text loader of the text tool.
#pragma once

#include <cstdint>

#include "dostext.h"

// Stores the text's lines at lpbData, each piece of at most 511 characters as a line of its
// own ended with CR LF, pieces that begin with "#" left out, and a NUL after the last line.
// Returns the number of bytes the text made; nothing is stored at or beyond uMaxSize. Once the
// count exceeds uMaxSize reading stops, and the result only tells that the text is too long.
// A read error ends the text too; the caller finds it in fInput.hasError.
std::uint32_t ReadText(DosIn& fInput, unsigned char* lpbData, std::uint16_t uMaxSize);
