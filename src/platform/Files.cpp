/*
 * Wraps the POSIX calls for finding, creating, dating and deleting files, and works out the
 * per-user base folders. FileExists and FindFiles share one directory walk, ForEachMatch, which
 * splits off the last path component, tests each entry with WildcardMatch and passes the joined
 * path to a callback that says whether to go on. Failed system calls surface as false or an empty
 * result, and EnsureFolder ignores them.
 */
#include "platform/Files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

bool HasWildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

struct PathParts {
    std::string folder, name;
};

// Folder and last component of a path; "." for a bare name.
PathParts SplitPath(const std::string& path) {
    size_t slash = path.rfind(kSeparator);
    if (slash == std::string::npos) return {std::string(1, '.'), path};
    // A slash at position 0 is kept as the folder, so "/etc" splits into "/" and "etc" rather than
    // an empty folder.
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::string Join(const std::string& folder, const std::string& name) {
    // Dropping "." lets the pattern "*.txt" return "a.txt", not "./a.txt".
    return folder == "." ? name : AddBackslash(folder) + name;
}

// Closes the directory on every way out of the walk, including when the visitor stops it early.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Every entry of the folder whose name matches, "." and ".." left out.
template <class Visit>
void ForEachMatch(const std::string& pattern, Visit visit, bool ignoreCase = false) {
    auto [folder, name] = SplitPath(pattern);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return;
    while (dirent* e = ::readdir(dir.get())) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        // Only the last component is matched; wildcards in the folder part reach opendir as plain
        // characters.
        if (WildcardMatch(name, entry, ignoreCase) && !visit(Join(folder, entry))) return;
    }
}

// Folds ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass unchanged.
char FoldCase(char c, bool ignoreCase) {
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string HomeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when there is no fixed limit, hence the fallback size.
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd pw{}, *result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir)
        return result->pw_dir;
    return "";
}

std::string WithoutTrailingSeparator(std::string p) {
    // Stops at one character so that the root "/" survives.
    while (p.size() > 1 && p.back() == kSeparator)
        p.pop_back();
    return p;
}

} // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name, bool ignoreCase) {
    if (pattern == "*.*") return true;
    // iterative match with one back-tracking point for the latest "*"
    size_t p = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p], ignoreCase) ==
                                                            FoldCase(name[n], ignoreCase))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string::npos) {
            // On a mismatch the latest "*" swallows one more character and matching resumes behind
            // it. With "a*bc" and "abbc", the second "b" fails against "c", mark moves from 1 to
            // 2, and "bc" then matches the rest.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "log*" accepts "log".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string GetSpecialFolderPath(SpecialFolder folder) {
    // the base directory rules: a relative value of the variable is to be ignored
    auto baseDir = [](const char* variable, const char* underHome) -> std::string {
        if (const char* x = std::getenv(variable); x && x[0] == kSeparator)
            return WithoutTrailingSeparator(x);
        std::string home = HomeFolder();
        // Without this, AddBackslash would turn the empty home into "/" and the result into a
        // folder under the root.
        if (home.empty()) return "";
        return AddBackslash(WithoutTrailingSeparator(home)) + underHome;
    };
    switch (folder) {
    case SpecialFolder::CommonAppData:
        return baseDir("XDG_DATA_HOME", ".local/share");
    case SpecialFolder::UserConfig:
        return baseDir("XDG_CONFIG_HOME", ".config");
    case SpecialFolder::UserState:
        return baseDir("XDG_STATE_HOME", ".local/state");
    }
    return "";
}

std::string AddBackslash(const std::string& path) {
    if (!path.empty() && path.back() == kSeparator) return path;
    return path + kSeparator;
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    if (!HasWildcard(SplitPath(path).name)) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    bool found = false;
    // Returning false ends the walk at the first match.
    ForEachMatch(path, [&](const std::string&) {
        found = true;
        return false;
    });
    return found;
}

void EnsureFolder(const std::string& folder) {
    std::string p = AddBackslash(folder);
    // Parents come first because mkdir makes one level at a time: "/a/b" creates "/a", then
    // "/a/b". Starting at 1 skips the root's slash, and the separator added above brings in the
    // last component.
    for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] != kSeparator) continue;
        std::string part = p.substr(0, i);
        // owner only: the data folder holds the API keys; an existing or
        // uncreatable part is no error here
        ::mkdir(part.c_str(), 0700);
    }
}

std::optional<DateTime> LastModified(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return DateTime::FromTimeT(st.st_mtime);
}

bool DeleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::vector<std::string> FindFiles(const std::string& pattern, bool ignoreCase) {
    std::vector<std::string> out;
    ForEachMatch(
        pattern,
        [&](const std::string& p) {
            struct stat st {};
            // stat follows symbolic links, so a link to a regular file is listed; an entry that
            // vanished since the listing is skipped.
            if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(p);
            return true;
        },
        ignoreCase);
    // readdir promises no order; this sort goes by byte value, so "B" comes before "a".
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace files
