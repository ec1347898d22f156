// File names as the tools hold them and as the system takes them. Inside the tools every name
// is the bytes the user gave: on Windows those are UTF-8, taken from the wide command line, and
// each name reaches the system through the wide calls (names_windows.h), so that a name of any
// script and any length works; on POSIX hosts names are bytes already. names_posix.cpp and
// names_windows.cpp hold the two halves.
#pragma once

#include <cstdio>

// Replaces the program's arguments by the same arguments in UTF-8 on Windows, where the C
// runtime would give them in the ANSI code page; elsewhere leaves them as they are. The first
// thing main does.
void TakeSystemArguments(int& argc, char**& argv);

// Opens a file to read, in binary mode; nullptr when it cannot be opened.
std::FILE* OpenToRead(const char* szName);
