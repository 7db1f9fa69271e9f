// The command-line parser over any text, with the program's delimiters and
// the defaults: every option found can be read back by index and by name.
#include "FuzzEnvironment.h"

#include "shell/cCmdLine.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEnvironment::Get();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* delimiter : {"--", "/"}) {
        cCmdLine line;
        line.SetParamDelimiter(delimiter);
        if (!line.Init(text)) continue;
        for (int32_t i = 0; i <= line.ParamCount() + 1; ++i) {
            const std::string name = line.GetParamByIndex(i);
            line.GetValueByIndex(i);
            if (i < 1 || i > line.ParamCount()) continue;
            // the first option of a name is found by it
            const int32_t found = line.GetParamIndex(name, true);
            if (found < 1 || found > i) std::abort();
            line.GetParamIndex(name, false);
            line.GetValueByName(name, false);
        }
        line.IsFlagSet("once");
    }
    return 0;
}
