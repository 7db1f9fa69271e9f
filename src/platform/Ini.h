// Reading and writing INI files by the rules of the Windows profile functions,
// which the desktop application sharing these files also follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ini {

// The text buffer the profile functions read into: at most 259 characters arrive.
inline constexpr std::size_t kTextBufferSize = 260;

// Section and key names match case-insensitively; values are trimmed of blanks
// and lose one pair of enclosing quotes, as the profile functions hand them out.

// True when the file holds the key in the section.
bool KeyExists(const std::string& section, const std::string& key, const std::string& path);

// The value of the key's leading decimal digits (0 when there are none, 0 for a
// negative value, INT32_MAX when the digits are larger); `def` only when the
// key is missing (or the file cannot be read).
int32_t ReadInt(const std::string& section, const std::string& key, int32_t def,
                const std::string& path);

// The key's value, at most kTextBufferSize - 1 characters; `def` (cut the same
// way) only when the key is missing: a key with an empty value reads empty.
std::string ReadText(const std::string& section, const std::string& key, const std::string& def,
                     const std::string& path);

// Sets one key: replaces its value in place, appends a missing key at the end of
// its section, or a missing section at the end of the file (a missing file is
// created). Every other byte stays as it was. The new content goes to a
// temporary file in the same folder that is renamed over the original.
// False when the file cannot be read or written.
bool WriteText(const std::string& section, const std::string& key, const std::string& value,
               const std::string& path);

// The names of the file's sections in file order; empty when it cannot be read.
std::vector<std::string> SectionNames(const std::string& path);

// Removes every section of that name with all of its lines, as the profile
// functions do for a null key. True when the section is gone (or was never
// there); false when the file cannot be read or written.
bool DeleteSection(const std::string& section, const std::string& path);

} // namespace ini
