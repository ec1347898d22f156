/* A firmware program named as the tools' own build once named a library of its own. */
int main(void) { return 0; }
