// The INI file's character selection (UpdateChars) as the tools and the window keep it: a
// character that a command adds joins a selection the user has made, so that
// it never sits unseen outside it. Without a selection every character is
// updated anyway and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class cApplication;

// Adds the rows that are not in the selection with both flags (personal and
// corporation) and writes the selection back; the rows it added. Nothing
// when the INI file holds no selection.
std::vector<int32_t> JoinUpdateSelection(cApplication& app, const std::string& iniPath,
                                         const std::vector<int32_t>& rowIDs);

// ", joined the update selection (UpdateChars) with both flags" or empty.
std::string JoinedText(const std::vector<int32_t>& joined);
