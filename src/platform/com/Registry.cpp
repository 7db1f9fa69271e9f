/*
 * Stores strings in an INI file, with the registry key as the section and the value name as the
 * entry. Each call works out the path again and goes to the file through the ini functions, so no
 * state is kept here between calls.
 */
#include "platform/com/Registry.h"

#include "platform/Files.h"
#include "platform/Ini.h"

#include <cctype>

namespace com::registry {
namespace {

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

bool LowerEqualPrefix(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

std::string FilePath() {
    return files::AddBackslash(files::GetSpecialFolderPath(files::SpecialFolder::UserConfig)) +
           "Tarnlog/Registry.ini";
}

bool Set(const std::string& key, const std::string& name, const std::string& value) {
    if (key.empty() || name.empty() || HasLineBreak(key) || HasLineBreak(name) ||
        HasLineBreak(value) || key.find(']') != std::string::npos ||
        name.find('=') != std::string::npos || value.size() >= ini::kTextBufferSize)
        return false;
    const std::string path = FilePath();
    // Cutting the path at its last separator leaves the folder, which must exist before the file
    // can be written.
    files::EnsureFolder(path.substr(0, path.rfind(files::kSeparator)));
    return ini::WriteText(key, name, value, path);
}

std::optional<std::string> Get(const std::string& key, const std::string& name) {
    const std::string path = FilePath();
    // Asking first tells a missing value (nullopt) from one stored as empty text.
    if (!ini::KeyExists(key, name, path)) return std::nullopt;
    return ini::ReadText(key, name, "", path);
}

bool DeleteTree(const std::string& key) {
    if (key.empty()) return false;
    const std::string path = FilePath();
    bool ok = true;
    // Letter case is ignored. Key "AB" removes "ab" and "AB\C" but not "ABC", because a longer
    // section must go on with a backslash.
    for (const std::string& section : ini::SectionNames(path))
        if (section.size() == key.size() ? LowerEqualPrefix(section, key)
                                         : LowerEqualPrefix(section, key + "\\"))
            ok = ini::DeleteSection(section, path) && ok;
    return ok;
}

} // namespace com::registry
