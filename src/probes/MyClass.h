// The worker-thread object of ThreadProbe: keeps a data object and prints its
// value from a thread of its own. Releasing the object waits for the thread,
// so that its line is written before the program ends.
#pragma once

#include "probes/DataClass.h"

#include <memory>
#include <thread>

class MyClass {
public:
    ~MyClass();

    void SetData(std::shared_ptr<const DataClass> data) { data_ = std::move(data); }
    // Starts the worker; it holds the data object for as long as it runs.
    void Start();

private:
    std::shared_ptr<const DataClass> data_;
    std::jthread worker_;
};
