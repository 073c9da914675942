// The folders of a test program's own (made by its main, tests/tools/test_main.cpp): each test
// program runs with a data folder and a temporary folder of its own (APPDATA, XDG_DATA_HOME and
// TMPDIR point into one folder of the program's), never the user's data folder or /tmp itself;
// the folder goes, with whatever a test left in it, when the program's tests end.
#pragma once
#include <string>

// A new empty folder in the program's temporary folder, named <prefix>XXXXXX; the program stops
// when it cannot be made.
std::string make_scratch_folder(const char* prefix);
// A new empty file there, named the same way.
std::string make_scratch_file(const char* prefix);
