/*
 * Switches the program's start at login on or off by writing or removing a desktop entry in the
 * user's configuration folder. Apply checks the value, finds the entry's path and, for "on",
 * builds the text before it touches the disk. The text goes to a temporary file beside the entry,
 * which a rename then puts in place, so a failed write leaves an earlier entry as it was. Results
 * are exit codes: 0 for success, 1 for a failure, 2 for a value other than on or off.
 */
#include "app/Autostart.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace autostart {

namespace {

// One argument of an Exec line: quoted when it holds a reserved character,
// then escaped for the desktop entry's string type, where a backslash is
// itself written twice.
std::string ExecArgument(const std::string& arg) {
    // An empty argument needs quotes too, or it would vanish from the command line. A percent sign
    // alone needs none: it is doubled below because a single one starts a field code. For example,
    // /opt/a b/$x becomes "/opt/a b/\\$x", with two backslashes before the dollar.
    const bool quote =
        arg.empty() || arg.find_first_of(" \t\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (char c : arg) {
        if (c == '\\')
            out += "\\\\\\\\"; // escaped in the quotes, then for the string type
        else if (c == '"' || c == '`' || c == '$')
            out += std::string("\\\\") + c;
        else if (c == '%')
            out += "%%";
        else
            out += c;
    }
    return quote ? out + "\"" : out;
}

// Bytes are read as unsigned so that UTF-8 bytes of 0x80 and above don't turn negative and count
// as control characters.
bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::string ProgramFile() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // When the link can't be read, the bare name is left for the session to find through its PATH.
    return ec ? std::string("tarnfetch") : self.string();
}

// Makes the folders that are missing, each readable by its owner only,
// whatever the umask.
bool MakeFolders(const fs::path& folder, std::error_code& ec) {
    // The recursion creates parents first and ends at a folder that exists, whose mode it leaves
    // alone. The test against the folder's own parent stops it at the root, which is its own
    // parent.
    if (fs::exists(folder, ec)) return true;
    if (folder.has_parent_path() && folder.parent_path() != folder &&
        !MakeFolders(folder.parent_path(), ec))
        return false;
    fs::create_directory(folder, ec);
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return !ec;
}

// The session runs whatever the autostart folder holds at login: it is the
// user's alone, whoever made it.
bool MakePrivateFolder(const fs::path& folder, std::error_code& ec) {
    if (!MakeFolders(folder, ec)) return false;
    // Repeated here because MakeFolders doesn't change the mode of a folder that was already
    // there.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return !ec;
}

// Writes the entry through a new file that only its owner can read or write.
bool WritePrivateFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The mode given to open applies only to a file it creates and is narrowed by the umask; this
    // sets exactly 0600 in either case.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        // A write may take only part of the text, so the loop continues from the bytes done. An
        // interrupted call is retried, while a result of zero counts as failure and can't loop for
        // ever.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write, and its own error also fails the result.
    return ::close(fd) == 0 && ok;
}

} // namespace

std::string EntryPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // An unset, empty or relative XDG_CONFIG_HOME is ignored in favour of .config under HOME. With
    // HOME=/home/u the entry is /home/u/.config/autostart/tarnfetch.desktop.
    if (config && fs::path(config).is_absolute()) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return "";
        base = fs::path(home) / ".config";
    }
    return (base / "autostart" / "tarnfetch.desktop").string();
}

std::string EntryText(const std::string& program, const std::string& iniPath) {
    // A line break in a path would end the Exec line and begin another key, so such paths give an
    // empty text, which Apply reports as an error.
    if (HasControlCharacter(program) || HasControlCharacter(iniPath)) return "";
    std::string exec = ExecArgument(program);
    // Option and path are escaped as one argument, so a space in the path can't split them.
    if (!iniPath.empty()) exec += " " + ExecArgument("--config=" + iniPath);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tarnfetch\n"
           "Comment=Downloads wallet, market and asset data of EVE Online characters\n"
           "Exec=" +
           exec +
           "\n"
           "Icon=tarnfetch\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

int Apply(const std::string& value, const std::string& iniPath) {
    std::string v;
    for (char c : value)
        v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v != "on" && v != "off") {
        std::fputs("tarnfetch: --autostart takes on or off (--autostart=on)\n", stderr);
        return 2;
    }
    const std::string path = EntryPath();
    if (path.empty()) {
        std::fputs("tarnfetch: no home folder for the autostart entry\n", stderr);
        return 1;
    }
    std::error_code ec;
    if (v == "off") {
        // remove returns false without an error when there was nothing to delete. That counts as
        // success, so "off" can be repeated.
        if (!fs::remove(path, ec) && !ec) {
            std::printf("No autostart entry at %s\n", path.c_str());
            return 0;
        }
        if (ec) {
            std::fprintf(stderr, "tarnfetch: cannot remove %s: %s\n", path.c_str(),
                         ec.message().c_str());
            return 1;
        }
        std::printf("Autostart entry removed: %s\n", path.c_str());
        return 0;
    }

    // Checked before anything is written, so a mistyped path leaves an existing entry untouched.
    if (!iniPath.empty() && !fs::is_regular_file(iniPath, ec)) {
        std::fprintf(stderr, "tarnfetch: configuration file not found: %s\n", iniPath.c_str());
        return 1;
    }
    // the session starts the program from another folder: the paths go in whole
    const std::string ini = iniPath.empty() ? "" : fs::absolute(iniPath, ec).string();
    const std::string text = EntryText(ProgramFile(), ini);
    if (text.empty()) {
        std::fputs("tarnfetch: the program or INI path holds a control character\n", stderr);
        return 1;
    }
    const fs::path folder = fs::path(path).parent_path();
    if (!MakePrivateFolder(folder, ec)) {
        std::fprintf(stderr, "tarnfetch: cannot make %s private: %s\n", folder.c_str(),
                     ec.message().c_str());
        return 1;
    }
    const std::string temporary = path + ".new";
    // A leftover from an interrupted run is cleared so that the write starts with a new file. The
    // result isn't checked here, since the write that follows reports its own failure.
    fs::remove(temporary, ec);
    if (!WritePrivateFile(temporary, text)) {
        std::fprintf(stderr, "tarnfetch: cannot write %s\n", temporary.c_str());
        fs::remove(temporary, ec);
        return 1;
    }
    // The temporary file is in the same folder, so the rename replaces the entry in one step and a
    // reader finds either the old text or the complete new one.
    fs::rename(temporary, path, ec);
    if (ec) {
        std::fprintf(stderr, "tarnfetch: cannot write %s: %s\n", path.c_str(),
                     ec.message().c_str());
        fs::remove(temporary, ec);
        return 1;
    }
    std::printf("Autostart entry written: %s\n", path.c_str());
    return 0;
}

} // namespace autostart
