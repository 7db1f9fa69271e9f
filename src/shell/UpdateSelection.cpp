/*
 * Extends the stored character selection with rows a command has added and words the outcome for a
 * message. The rows join the application's list, which is then written back whole, so Init must
 * have loaded the selection before.
 */
#include "shell/UpdateSelection.h"

#include "platform/Ini.h"
#include "shell/cApplication.h"

namespace {

// Both flags of a selection entry: personal (1) and corporation (2).
constexpr int32_t kBothFlags = 3;

} // namespace

std::vector<int32_t> JoinUpdateSelection(cApplication& app, const std::string& iniPath,
                                         const std::vector<int32_t>& rowIDs) {
    std::vector<int32_t> joined;
    const std::string stored = ini::ReadText("Tarnfetch", "UpdateChars", "", iniPath);
    // The file is asked, not app, because Init may have filled app with a default selection.
    if (stored.find_first_not_of(" \t") == std::string::npos) return joined;
    for (int32_t row : rowIDs) {
        // A row listed twice joins once, since its first pass adds it.
        if (app.FindUpdateChar(row) >= 0) continue;
        app.AddUpdateChar(row, kBothFlags);
        joined.push_back(row);
    }
    if (!joined.empty() &&
        !ini::WriteText("Tarnfetch", "UpdateChars", app.UpdateCharsText(), iniPath))
        joined.clear();
    return joined;
}

std::string JoinedText(const std::vector<int32_t>& joined) {
    if (joined.empty()) return "";
    return joined.size() == 1 ? "; it joined the update selection (UpdateChars) with both flags"
                              : "; " + std::to_string(joined.size()) +
                                    " joined the update selection (UpdateChars) with both flags";
}
