// What the fuzz targets run in, set up once per process: a private temporary
// folder, a run context with a log (errors only) and a run control, and, for
// the targets that store rows, an application object over a real SQLite file
// with every table.
#pragma once

#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class cApplication;

class FuzzEnvironment {
public:
    // The environment of this process; withApplication adds the application
    // object and its database on first use.
    static FuzzEnvironment& Get(bool withApplication = false);

    const std::string& Folder() const { return folder_; }
    // A file in the folder holding exactly the bytes given.
    std::string WriteFile(const std::string& name, const uint8_t* data, size_t size) const;
    cApplication& App();

private:
    FuzzEnvironment();
    void StartApplication();

    std::string folder_;
    cAppLog log_;
    RunControl run_;
    Context context_;
    std::unique_ptr<cApplication> app_;
};
