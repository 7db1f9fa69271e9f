// The parts of start-up that rest on the account classes: the default
// character selection, the current API key and character, and the value
// descriptions.
#include "accounts/modDefaults.h"

#include "accounts/cObjectDescription.h"
#include "accounts/modAccounts.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

std::string GetDefaultUpdateChars() {
    Log().Trace("modApp:GetDefaultUpdateChars->");
    return DefaultUpdateCharsText(App().DBCon);
}

bool CurrentAccount::LoadDefaults() {
    Log().Trace("cApplication:LoadDefaults->");
    LoadDefaultAccount(key_.Connection(), key_, char_);
    return false;
}

std::shared_ptr<cObjectDescription> CreateObjectDescriptions() {
    Log().Trace("modApp:CreateObjectDescriptions->");
    return std::make_shared<cObjectDescription>(App().DBCon);
}
