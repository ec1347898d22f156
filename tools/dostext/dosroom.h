// The memory of the text layer's streams, private to it (dostext.cpp, dosroom.cpp).
//
// Every stream takes one room of kDosRoom bytes: an input's or an attached output's block is its
// first kDosBlockSize bytes, and a file opened by name holds its whole output there. A stream
// that goes leaves its room as the spare one, which the next stream takes, so that a run over
// many inputs takes memory from the system once, and a held output lies in the pages where the
// inputs' block was, written to once already; a second room that comes back is given back to
// the system. The room of an image (DosTakeImage) is the spare one at that time; it is never
// moved nor given back, so the image stays where it is for the whole run, whichever stream uses
// the room: a held output that outgrows it is copied into memory of its own.
#pragma once

#include <cstddef>

#include "dostext.h"

// More than the largest output of either tool (about 184 KB), so that a held output never grows
// for them. Pages not yet written to cost no memory.
constexpr std::size_t kDosRoom = std::size_t{256} * 1024;
static_assert(kDosRoom >= kDosBlockSize, "a stream's room holds its block");

// A room for memory that has none: the spare one, or a new one; false when no memory is left.
bool DosTakeRoom(DosMemory& memory);
// Makes memory, a stream's held output of which uKeep bytes count, uWant bytes long; false, with
// memory as it was, when the system has no more.
bool DosGrowRoom(DosMemory& memory, std::size_t uKeep, std::size_t uWant);
