/*
 * Goes through the parsed options in order and builds one warning for each that is not in the
 * table of known names. It tells apart words before the first delimiter, a known option whose
 * value follows a blank, and plain unknown names.
 */
#include "app/OptionCheck.h"

#include "shell/DBUtil.h"
#include "shell/cCmdLine.h"

#include <algorithm>
#include <cctype>

namespace {

// Kept in lower case, because IsKnown lowers the name before it compares; "--Debug" matches
// "debug".
const char* const kKnownOptions[] = {"config", "debug", "notactive", "nominimize", "headless",
                                     "once",   "help",  "version",   "autostart"};

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsKnown(const std::string& name) {
    const std::string lower = Lower(TrimBlanks(name));
    return std::any_of(std::begin(kKnownOptions), std::end(kKnownOptions),
                       [&](const char* known) { return lower == known; });
}

} // namespace

std::vector<std::string> UnknownOptionWarnings(const cCmdLine& options,
                                               const std::string& commandLine) {
    std::vector<std::string> warnings;
    const std::string& delimiter = options.ParamDelimiter();
    // words before the first delimiter come out as the first option, without its "--"
    const bool strayStart = TrimBlanks(commandLine).rfind(delimiter, 0) != 0;
    for (int32_t i = 1; i <= options.ParamCount(); ++i) {
        const std::string name = TrimBlanks(options.GetParamByIndex(i));
        // For "foo --once" the first option is "foo"; it is reported even if it spells a known
        // name, since it came without the delimiter.
        if (i == 1 && strayStart) {
            warnings.push_back("tarnfetch: ignoring \"" + name + "\": options are written " +
                               delimiter + "name or " + delimiter + "name=value");
            continue;
        }
        if (IsKnown(name)) continue;
        // "--config PATH" arrives as the single name "config PATH"; the part before the blank is
        // known, so the warning suggests "--config=PATH".
        const size_t blank = name.find(' ');
        if (blank != std::string::npos && IsKnown(name.substr(0, blank))) {
            const std::string option = name.substr(0, blank);
            warnings.push_back("tarnfetch: ignoring \"" + delimiter + name + "\": write " +
                               delimiter + option + "=" + TrimBlanks(name.substr(blank)));
            continue;
        }
        warnings.push_back("tarnfetch: ignoring unknown option " + delimiter + name +
                           " (see --help)");
    }
    return warnings;
}
