/*
 * Keeps one static record of the application texts and the loaded rich-edit library. EntryRoutine
 * runs the same steps for every reason, refilling the texts each time, and drops the library at
 * detach. Texts hands out a reference to that record, so what a caller sees through it can change
 * with the next entry.
 */
#include "threadwindow/ThreadWindowEntry.h"

#include <dlfcn.h>
#include <memory>

namespace threadwindow {
namespace {

struct LibraryCloser {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct EntryState {
    ApplicationTexts texts;
    Library richEdit;
};

EntryState& State() {
    // Built at first use, so it is ready even when an entry comes while globals are still being
    // constructed.
    static EntryState state;
    return state;
}

Library Load(const char* name) {
    return Library(::dlopen(name, RTLD_NOW | RTLD_LOCAL));
}

} // namespace

PathParts SplitModulePath(const std::string& path) {
    // For example /opt/lib/a.so gives /opt/lib/ and a.so.
    const size_t at = path.find_last_of(":/\\");
    if (at == std::string::npos) return {"", path};
    return {path.substr(0, at + 1), path.substr(at + 1)};
}

bool EntryRoutine(uint32_t reason, const std::string& modulePath) {
    EntryState& s = State();
    // 1. common controls: the window system here registers its classes itself

    // 2. the rich-edit library, the newer first
    std::string richEditClass;
    if (Library lib = Load("RICHED20.Dll")) {
        richEditClass = "RICHEDIT20A";
        s.richEdit = std::move(lib);
    } else if (Library old = Load("RICHED32.Dll")) {
        richEditClass = "RICHEDIT";
        s.richEdit = std::move(old);
    }

    // 3. the texts
    ApplicationTexts& t = s.texts;
    t.company = "Quillbyte";
    t.description = "Tarnlog threaded data processing";
    t.product = "qbTNLDataThd";
    t.comments = "Threaded data processing";
    t.windowClass = "FORM_qbTNLDataThd__CLASS";
    t.richEditClass = richEditClass;
    const PathParts parts = SplitModulePath(modulePath);
    t.folder = parts.folder;
    t.fileName = parts.fileName;

    // Detach has just run the load above as well, so this lets go of whichever handle is held now.
    if (reason == ProcessDetach) s.richEdit.reset();
    return true;
}

const ApplicationTexts& Texts() {
    return State().texts;
}

} // namespace threadwindow
