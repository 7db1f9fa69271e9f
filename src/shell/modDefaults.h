// The start-up steps that rest on the stored accounts: the default character
// selection, the current API key and character, and the value descriptions.
#pragma once

#include <memory>
#include <string>

class cObjectDescription;

// Every character that is not virtual and whose account has an API key, as
// "rowID,3" joined by "|"; empty when none qualifies or loading fails.
std::string GetDefaultUpdateChars();

// The value-to-text lookup made once start-up has succeeded, on the
// application's connection.
std::shared_ptr<cObjectDescription> CreateObjectDescriptions();
