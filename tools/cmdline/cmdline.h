// The command line both tools read: options come first, each one argument that starts with
// '-', and the first argument that does not start so ends them; what follows are file names.
// An option's value is written into the same argument (-s32k), never in the next one.
#pragma once

// Calls onOption(szArg) for each leading option in turn and returns the index of the first
// argument that is not one (argc when every argument is). onOption may end the run.
template <typename OnOption>
int ForEachOption(int argc, char** argv, OnOption onOption) {
    int nArg = 1;
    while (nArg < argc && argv[nArg][0] == '-') onOption(argv[nArg++]);
    return nArg;
}
