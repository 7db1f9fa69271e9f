// The parts of start-up that rest on the API-key and character classes. Until
// those classes join the program, no account qualifies: the default selection
// is empty, no current key or character is made, and LoadDefaults finds none.
#include "shell/modDefaults.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

std::string GetDefaultUpdateChars() {
    Log().Trace("modApp:GetDefaultUpdateChars->");
    return "";
}

bool cApplication::LoadDefaults() {
    Log().Trace("cApplication:LoadDefaults->");
    return false;
}

void cApplication::CreateCurrentRecords() {}

// No account record can exist yet, so there is never one to delete.
void AccountRecordDeleter::operator()(cEVEAPIKey*) const {}
void AccountRecordDeleter::operator()(cEVEChar*) const {}

std::shared_ptr<cObjectDescription> CreateObjectDescriptions() {
    Log().Trace("modApp:CreateObjectDescriptions->");
    return nullptr;
}
