// The text of every log file in a log folder, for tests that look at what a
// program or the log object wrote.
#pragma once

#include "platform/Files.h"
#include "support/FileText.h"

#include <filesystem>
#include <string>

// All "*.txt" files of folder, one after another in name order; empty when
// there are none.
inline std::string LogFilesText(const std::filesystem::path& folder) {
    std::string all;
    for (const std::string& f : files::FindFiles((folder / "*.txt").string()))
        all += ReadFileText(f);
    return all;
}

// The same for the "LOGS" folder below a data folder.
inline std::string DataFolderLogText(const std::filesystem::path& dataFolder) {
    return LogFilesText(dataFolder / "LOGS");
}
