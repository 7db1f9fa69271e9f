// The separators of the user's number format, read from the environment's
// locale (LC_ALL, LC_NUMERIC, LANG) without changing the C library's global
// locale, which the program keeps at "C" so that numbers are read with ".".
#pragma once

#include <string>

namespace platform {

struct NumberFormat {
    std::string thousands = ",";
    std::string decimal = ".";
};

// The format of a named locale ("" for the environment's); a locale without
// grouping, or one that cannot be had, gives "," and ".".
NumberFormat NumberFormatOf(const std::string& localeName);
// The environment's format, read once per process.
const NumberFormat& UserNumberFormat();

} // namespace platform
