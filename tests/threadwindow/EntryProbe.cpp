// Runs the entry routine of qbTNLDataThd for process attach with the path
// given and prints what it recorded, one text a line; run by the tests in a
// process of its own, whose library path they choose.
#include "threadwindow/ThreadWindowEntry.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (!threadwindow::EntryRoutine(threadwindow::ProcessAttach, argc > 1 ? argv[1] : "")) return 1;
    const threadwindow::ApplicationTexts& t = threadwindow::Texts();
    for (const std::string* s : {&t.company, &t.description, &t.product, &t.comments,
                                 &t.windowClass, &t.richEditClass, &t.folder, &t.fileName})
        std::printf("%s\n", s->c_str());
    threadwindow::EntryRoutine(threadwindow::ProcessDetach, argc > 1 ? argv[1] : "");
    return 0;
}
