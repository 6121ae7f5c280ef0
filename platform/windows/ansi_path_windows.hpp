// File names for libraries that open files with the ANSI calls (fopen), as libmosquitto does
// with CAFile: the program's UTF-8 would reach them as other letters.
#pragma once

#include <string>

namespace kw {

// In the system's ANSI code page where that holds every letter; else the short (8.3) name of
// the existing file, which is plain ASCII; else the text as it is.
std::string ansiPathFromUtf8(const std::string& utf8);

}  // namespace kw
