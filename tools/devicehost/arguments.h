#pragma once
// The host's command line as UTF-8, the encoding of every path the program holds.
#include <string>
#include <vector>

// On Windows `argv` is in the ANSI code page, which cannot spell every folder a library may lie
// in: the wide command line is read instead. Elsewhere `argv` as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
