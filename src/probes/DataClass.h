// The data object of ThreadProbe: the value its worker thread reads.
#pragma once

#include <cstdint>

class DataClass {
public:
    int32_t Value() const { return 77; }
};
