// The start-up and cycle routines that rest on the account classes: the
// default account and character, the default character selection, the key of
// a character and the "Char Info" log of the loaded characters.
#pragma once

#include "platform/Database.h"

#include <memory>
#include <string>

class cEVEAPIKey;
class cEVEChar;
class cEVEChars;

// A fresh key record loaded by the character's key row id; null when that row
// cannot be loaded (the character has no usable key).
std::unique_ptr<cEVEAPIKey> GetAPIKeyForChar(const cEVEChar& chr);

// Every character that is not virtual and whose account has an API key, in
// collection order, as "rowID,3" joined by "|"; empty when none qualifies or
// the characters cannot be loaded.
std::string DefaultUpdateCharsText(db::Connection& con);

// Loads the default account into currentKey and its default character into
// currentChar; stops quietly at the first step that finds nothing.
void LoadDefaultAccount(db::Connection& con, cEVEAPIKey& currentKey, cEVEChar& currentChar);

// One event 9001 per character, in collection order, with its name, ids and
// corporation.
void LogCharInfo(const cEVEChars& chars);
// The text of one of those events.
std::string CharInfoText(const cEVEChar& chr);
