// The entry routine of qbTNLDataThd, the shell of the threaded data processing
// component: it prepares the window environment and records the application
// texts and the library's own folder and file name.
#pragma once

#include <cstdint>
#include <string>

namespace threadwindow {

struct ApplicationTexts {
    std::string company, description, product, comments;
    std::string windowClass;
    std::string richEditClass; // empty when no rich-edit library loads
    std::string folder, fileName;
};

// A path split after its last ":", "/" or "\": the folder keeps that
// character; without one the folder is empty and the whole path is the name.
struct PathParts {
    std::string folder, fileName;
};
PathParts SplitModulePath(const std::string& path);

// Reasons the loader gives.
enum Reason : uint32_t { ProcessDetach = 0, ProcessAttach = 1, ThreadAttach = 2, ThreadDetach = 3 };

// Runs the entry steps for any reason: common controls (nothing to register
// here), the rich-edit library ("RICHED20.Dll", else "RICHED32.Dll", by name
// on the library path), the texts; the rich-edit library is let go at process
// detach. Always true.
bool EntryRoutine(uint32_t reason, const std::string& modulePath);

// What the entry recorded.
const ApplicationTexts& Texts();

} // namespace threadwindow
