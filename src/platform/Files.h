// The file-system routines the program needs: the common application-data
// folder, folder creation, wildcard lookups, file dates and deletion.
#pragma once

#include "platform/DateTime.h"

#include <optional>
#include <string>
#include <vector>

namespace files {

// The platform's path separator, used where the system appends its "\".
inline constexpr char kSeparator = '/';

enum class SpecialFolder { CommonAppData, UserConfig, UserState };

// The folder's path without a trailing separator; empty when it is unknown.
// CommonAppData is $XDG_DATA_HOME (when absolute), else ~/.local/share;
// UserConfig $XDG_CONFIG_HOME, else ~/.config; UserState $XDG_STATE_HOME,
// else ~/.local/state.
std::string GetSpecialFolderPath(SpecialFolder folder);

// The text with the separator appended unless it already ends with one;
// an empty text gives the separator alone.
std::string AddBackslash(const std::string& path);

// True when at least one file or folder matches; the last component of the
// path may hold the wildcards "*" and "?".
bool FileExists(const std::string& path);

// Creates the folder and every missing parent, readable by the owner only
// (0700); existing folders keep their mode; failures are ignored.
void EnsureFolder(const std::string& folder);

// The local date/time of the last change of a file or folder; none when it
// cannot be read.
std::optional<DateTime> LastModified(const std::string& path);

// Deletes one file; false when it could not be deleted.
bool DeleteFile(const std::string& path);

// The full paths of the files (not folders) matching a pattern whose last
// component may hold "*" and "?", in name order.
// ignoreCase: ASCII letters match without regard to case, as on the system
// the program comes from (its log files may be called "X.TXT").
std::vector<std::string> FindFiles(const std::string& pattern, bool ignoreCase = false);

// True when name matches pattern; "*" stands for any run of characters, "?"
// for one character ("*.*" matches every name, as on the system it comes from).
bool WildcardMatch(const std::string& pattern, const std::string& name, bool ignoreCase = false);

} // namespace files
