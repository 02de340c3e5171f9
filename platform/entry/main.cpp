// The process entry of every program built on the library: it calls the program's WinMain with
// null arguments and returns its result as the exit code.
#include "platform.h"

int main() { return WinMain(nullptr, nullptr, nullptr, 0); }
