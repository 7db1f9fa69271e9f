// The per-user registry file that class registration writes and class creation
// reads: an INI file in the configuration folder, one section per key.
#pragma once

#include <optional>
#include <string>

namespace com::registry {

// $XDG_CONFIG_HOME/Tarnlog/Registry.ini, else ~/.config/Tarnlog/Registry.ini.
std::string FilePath();

// Sets one value of a key (the folder and file are made when missing). False
// when the file cannot be written, or for a key, name or value the file cannot
// hold as given (a line break, "]" in a key, "=" in a name, a value longer
// than a profile read returns).
bool Set(const std::string& key, const std::string& name, const std::string& value);
std::optional<std::string> Get(const std::string& key, const std::string& name);
// Removes the key and every key below it ("CLSID\{...}" and "CLSID\{...}\...").
bool DeleteTree(const std::string& key);

} // namespace com::registry
