// The parts of start-up that rest on the account classes: the default
// character selection, the current API key and character, and the value
// descriptions.
#include "shell/modDefaults.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cObjectDescription.h"
#include "accounts/modAccounts.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

std::string GetDefaultUpdateChars() {
    Log().Trace("modApp:GetDefaultUpdateChars->");
    return DefaultUpdateCharsText(App().DBCon);
}

bool cApplication::LoadDefaults() {
    Log().Trace("cApplication:LoadDefaults->");
    if (currentAPIKey_ && currentChar_) LoadDefaultAccount(DBCon, *currentAPIKey_, *currentChar_);
    return false;
}

void cApplication::CreateCurrentRecords() {
    currentAPIKey_.reset(std::make_unique<cEVEAPIKey>(DBCon).release());
    currentChar_.reset(std::make_unique<cEVEChar>(DBCon).release());
}

void AccountRecordDeleter::operator()(cEVEAPIKey* p) const {
    std::default_delete<cEVEAPIKey>()(p);
}
void AccountRecordDeleter::operator()(cEVEChar* p) const {
    std::default_delete<cEVEChar>()(p);
}

std::shared_ptr<cObjectDescription> CreateObjectDescriptions() {
    Log().Trace("modApp:CreateObjectDescriptions->");
    return std::make_shared<cObjectDescription>(App().DBCon);
}
