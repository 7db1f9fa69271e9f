/*
 * Prints the value on a worker thread that captures its own shared_ptr.
 */
#include "probes/MyClass.h"

#include <cstdio>

MyClass::~MyClass() = default; // the jthread joins

void MyClass::Start() {
    worker_ = std::jthread([data = data_] {
        if (data) std::printf("%d\n", data->Value());
        std::fflush(stdout);
    });
}
