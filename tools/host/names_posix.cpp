// The POSIX half of names.h: names are bytes, as the system takes them.
#include "names.h"

void TakeSystemArguments(int&, char**&) {}

std::FILE* OpenToRead(const char* szName) { return std::fopen(szName, "rb"); }
