/*
 * Reads keyID and vCode pairs from text and checks a given pair against them by exact,
 * case-sensitive comparison.
 */
#include "KeyList.h"

#include <fstream>
#include <sstream>

KeyList KeyList::Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

KeyList KeyList::Parse(const std::string& text) {
    KeyList keys;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string keyID, vCode;
        // A line with fewer than two words adds nothing, and words after the second are ignored.
        if (words >> keyID >> vCode) keys.pairs_.emplace_back(keyID, vCode);
    }
    return keys;
}

bool KeyList::IsValid(const std::string& keyID, const std::string& vCode) const {
    // An empty keyID or vCode is refused before the list is searched.
    if (keyID.empty() || vCode.empty()) return false;
    for (const auto& [k, v] : pairs_)
        if (k == keyID && v == vCode) return true;
    return false;
}
