// Built instead of the windowed front when the program is built without it.
#include "app/Front.h"

std::unique_ptr<Front> MakeGuiFront() {
    return nullptr;
}

const char* HeadlessProgramName() {
    return nullptr;
}
