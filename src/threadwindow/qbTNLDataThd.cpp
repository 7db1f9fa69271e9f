// qbTNLDataThd: loading the library runs its entry routine; it exports nothing.
#include "threadwindow/ThreadWindowEntry.h"

#include <dlfcn.h>

namespace {

std::string OwnPath();

// Constructed when the loader loads the library, destroyed when it unloads it.
struct Attachment {
    Attachment() { threadwindow::EntryRoutine(threadwindow::ProcessAttach, OwnPath()); }
    ~Attachment() { threadwindow::EntryRoutine(threadwindow::ProcessDetach, OwnPath()); }
};

Attachment gAttachment;

std::string OwnPath() {
    Dl_info info{};
    return ::dladdr(&gAttachment, &info) && info.dli_fname ? info.dli_fname : "";
}

} // namespace
