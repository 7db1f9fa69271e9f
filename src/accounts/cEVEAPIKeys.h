// The API key rows that a query selects, in the order it returns them, keyed
// by "APIK" + ID.
#pragma once

#include "accounts/cEVEAPIKey.h"
#include "shell/KeyedCollection.h"

#include <string>

class cEVEAPIKeys {
public:
    explicit cEVEAPIKeys(db::Connection& con) : con_(&con) {}

    // Replaces the content by the rows that match; where and orderBy are
    // complete clauses or empty. A row that does not load stops the walk with
    // false; the rows loaded before it stay.
    bool GetEVEAPIKeys(const std::string& where, const std::string& orderBy);
    void EVEAPIKeysClear();

    KeyedCollection<cEVEAPIKey>& Collection() { return keys_; }
    const KeyedCollection<cEVEAPIKey>& Collection() const { return keys_; }

private:
    db::Connection* con_;
    KeyedCollection<cEVEAPIKey> keys_;
};
