// The process-wide objects of one run, created by main (or a test) in the
// order start-up needs and reached through these accessors. No other global state.
#pragma once

class cAppLog;
class cApplication;
class cCmdLine;
struct RunControl;
class cEVEChars;
class cObjectDescription;
class StatusSink;

struct Context {
    cAppLog* log = nullptr;
    cApplication* app = nullptr;
    cCmdLine* cmdLine = nullptr;
    RunControl* run = nullptr;
    cEVEChars* chars = nullptr;
    cObjectDescription* descriptions = nullptr;
    StatusSink* status = nullptr;
};

// The context in force; a default one (no objects) until a run installs its own.
Context& Ctx();
// Makes ctx the context in force and returns the one it replaces.
Context* InstallContext(Context* ctx);

// Accessors; each requires its object to be installed and raises RuntimeError
// 424 (object required) when it is not.
cAppLog& Log();
cApplication& App();
RunControl& Run();
