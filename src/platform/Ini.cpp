#include "platform/Ini.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ini {
namespace {

const char* const kBlanks = " \t\r\f\v";

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// One physical line: its text without the line end, and the line end itself
// ("\r\n", "\n" or empty for a last line without one).
struct Line {
    std::string text;
    std::string ending;
};

enum class Kind { Blank, Comment, Section, Entry };

struct Parsed {
    Kind kind = Kind::Blank;
    std::string name;   // section or key name, trimmed
    size_t valueAt = 0; // Entry: offset of the value's first byte in the line text
};

Parsed Classify(const std::string& text) {
    Parsed p;
    // a UTF-8 byte-order mark before the first line is no part of it (and
    // stays in the file when it is written back)
    static const std::string kByteOrderMark = "\xEF\xBB\xBF";
    const size_t start =
        text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? kByteOrderMark.size() : 0;
    size_t b = text.find_first_not_of(kBlanks, start);
    if (b == std::string::npos) return p;
    if (text[b] == ';') {
        p.kind = Kind::Comment;
        return p;
    }
    if (text[b] == '[') {
        p.kind = Kind::Section;
        size_t close = text.find(']', b + 1);
        p.name = Trim(
            text.substr(b + 1, close == std::string::npos ? std::string::npos : close - b - 1));
        return p;
    }
    p.kind = Kind::Entry;
    size_t eq = text.find('=', b);
    if (eq == std::string::npos) {
        // a line without "=" is a key without a value
        p.name = Trim(text.substr(b));
        p.valueAt = text.size();
        return p;
    }
    p.name = Trim(text.substr(b, eq - b));
    // the blanks between "=" and a value stay when it is replaced; a blank
    // value has none to keep
    size_t v = text.find_first_not_of(kBlanks, eq + 1);
    p.valueAt = v == std::string::npos ? eq + 1 : v;
    return p;
}

bool ReadWhole(const std::string& path, std::string& out, bool& missing) {
    missing = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        missing = errno == ENOENT;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

std::vector<Line> SplitLines(const std::string& content) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        Line l;
        if (nl == std::string::npos) {
            l.text = content.substr(pos);
            pos = content.size();
        } else {
            size_t end = nl;
            if (end > pos && content[end - 1] == '\r') --end;
            l.text = content.substr(pos, end - pos);
            l.ending = content.substr(end, nl + 1 - end);
            pos = nl + 1;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

// The value as the profile functions hand it out: trimmed, one pair of
// matching enclosing quotes removed.
std::string ProfileValue(const std::string& text, size_t valueAt) {
    std::string v = Trim(text.substr(valueAt));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Cut to the buffer size, without leaving half a UTF-8 sequence behind.
std::string FitBuffer(std::string v) {
    const size_t max = kTextBufferSize - 1;
    if (v.size() <= max) return v;
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80)
        --cut;
    v.resize(cut);
    return v;
}

// Finds the key; true with its value when present.
bool Lookup(const std::string& section, const std::string& key, const std::string& path,
            std::string& value) {
    std::string content;
    bool missing;
    if (!ReadWhole(path, content, missing)) return false;
    bool inSection = false;
    for (const Line& l : SplitLines(content)) {
        Parsed p = Classify(l.text);
        if (p.kind == Kind::Section) {
            inSection = SameName(p.name, section);
        } else if (p.kind == Kind::Entry && inSection && SameName(p.name, key)) {
            value = ProfileValue(l.text, p.valueAt);
            return true;
        }
    }
    return false;
}

std::string Join(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines)
        out += l.text + l.ending;
    return out;
}

// The file's own line end, for lines we add.
std::string LineEndOf(const std::vector<Line>& lines) {
    for (const Line& l : lines)
        if (!l.ending.empty()) return l.ending;
    return "\n";
}

bool ReplaceFile(const std::string& givenPath, const std::string& content) {
    // write through a symbolic link rather than replacing the link itself
    std::string path = givenPath;
    if (char* real = ::realpath(givenPath.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    std::string tmpl = path + ".XXXXXX";
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    struct stat st {};
    // a new file is the owner's only (it may hold the database's path and
    // proxy credentials); an existing one keeps its mode
    mode_t mode = 0600;
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    ::fchmod(fd, mode);
    bool ok = true;
    size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmpl.c_str());
    return ok;
}

} // namespace

bool KeyExists(const std::string& section, const std::string& key, const std::string& path) {
    std::string v;
    return Lookup(section, key, path, v);
}

int32_t ReadInt(const std::string& section, const std::string& key, int32_t def,
                const std::string& path) {
    std::string v;
    if (!Lookup(section, key, path, v)) return def;
    v = FitBuffer(v);
    size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) {
        if (v[i] == '-') return 0;
        ++i;
    }
    int64_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

std::string ReadText(const std::string& section, const std::string& key, const std::string& def,
                     const std::string& path) {
    std::string v;
    if (!Lookup(section, key, path, v)) return FitBuffer(def);
    return FitBuffer(v);
}

bool WriteText(const std::string& section, const std::string& key, const std::string& value,
               const std::string& path) {
    std::string content;
    bool missing = false;
    if (!ReadWhole(path, content, missing) && !missing) return false;
    std::vector<Line> lines = SplitLines(content);
    const std::string eol = LineEndOf(lines);

    // the first section of that name, and where its last content line is
    long sectionAt = -1, lastContent = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = Classify(lines[i].text);
        if (p.kind == Kind::Section) {
            if (sectionAt >= 0) break;
            if (SameName(p.name, section)) sectionAt = lastContent = static_cast<long>(i);
        } else if (sectionAt >= 0) {
            if (p.kind == Kind::Entry && SameName(p.name, key)) {
                std::string& t = lines[i].text;
                if (t.find('=') == std::string::npos)
                    t = Trim(t) + "=" + value;
                else
                    t = t.substr(0, p.valueAt) + value;
                return ReplaceFile(path, Join(lines));
            }
            if (p.kind == Kind::Entry) lastContent = static_cast<long>(i);
        }
    }

    if (!lines.empty() && lines.back().ending.empty()) lines.back().ending = eol;
    if (sectionAt >= 0) {
        lines.insert(lines.begin() + lastContent + 1, Line{key + "=" + value, eol});
    } else {
        if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back(Line{"", eol});
        lines.push_back(Line{"[" + section + "]", eol});
        lines.push_back(Line{key + "=" + value, eol});
    }
    return ReplaceFile(path, Join(lines));
}

std::vector<std::string> SectionNames(const std::string& path) {
    std::vector<std::string> names;
    std::string content;
    bool missing;
    if (!ReadWhole(path, content, missing)) return names;
    for (const Line& l : SplitLines(content))
        if (Parsed p = Classify(l.text); p.kind == Kind::Section) names.push_back(p.name);
    return names;
}

bool DeleteSection(const std::string& section, const std::string& path) {
    std::string content;
    bool missing = false;
    if (!ReadWhole(path, content, missing)) return missing;
    std::vector<Line> kept;
    bool dropping = false, dropped = false;
    for (Line& l : SplitLines(content)) {
        if (Parsed p = Classify(l.text); p.kind == Kind::Section) {
            dropping = SameName(p.name, section);
            dropped = dropped || dropping;
        }
        if (!dropping) kept.push_back(std::move(l));
    }
    return !dropped || ReplaceFile(path, Join(kept));
}

} // namespace ini
