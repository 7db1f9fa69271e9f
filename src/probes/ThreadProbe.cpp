// ThreadProbe: a worker-thread object reads a data object and prints its value.
#include "probes/DataClass.h"
#include "probes/MyClass.h"

#include <memory>

int main() {
    auto worker = std::make_unique<MyClass>();
    auto data = std::make_shared<const DataClass>();
    worker->SetData(data);
    worker->Start();
    data.reset();
    worker.reset();
    return 0;
}
