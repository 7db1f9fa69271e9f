#include "accounts/cEVEAPIKeys.h"

#include "accounts/AccountSupport.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"

bool cEVEAPIKeys::GetEVEAPIKeys(const std::string& where, const std::string& orderBy) {
    Log().Trace("cEVEAPIKeys:GetEVEAPIKeys->", where, orderBy);
    EVEAPIKeysClear();
    return record::ForEachID(*con_, cEVEAPIKey::TableName(), where, orderBy,
                             "cEVEAPIKeys:GetEVEAPIKeys->", [this](int32_t id) {
                                 cEVEAPIKey key(*con_);
                                 key.SetID(id);
                                 if (!key.Load(-1)) return false;
                                 std::string k = key.Key();
                                 keys_.Add(std::move(key), k);
                                 return true;
                             });
}

void cEVEAPIKeys::EVEAPIKeysClear() {
    Log().Trace("cEVEAPIKeys:EVEAPIKeysClear->");
    keys_.Clear();
}
