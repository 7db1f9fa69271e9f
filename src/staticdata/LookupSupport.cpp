/*
 * Cuts blanks off both ends of a text; blanks alone give an empty text.
 */
#include "staticdata/LookupSupport.h"

namespace lookup {

std::string TrimBlanks(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace lookup
