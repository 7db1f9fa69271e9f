// The tarnlog-db commands for API keys, characters, corporation members,
// static data and the listing. Each prints one outcome line and returns the
// exit status (0 success, 1 failure, 2 a wrong command line).
#pragma once

#include "ToolCommand.h"

#include <string>
#include <vector>

// add-key --keyid=N --vcode=TEXT [--corp-keyid=N --corp-vcode=TEXT] [--userid=N]
//         [--name=TEXT] [--default]
int RunAddKey(ToolEnv& env, const std::vector<std::string>& args);
// set-key --keyid=N --vcode=TEXT|-: replaces the code of a stored key, tried first.
int RunSetKey(ToolEnv& env, const std::vector<std::string>& args);
// delete-key --keyid=N [--yes] [--with-data]: a key and its characters, after a question.
int RunDeleteKey(ToolEnv& env, const std::vector<std::string>& args);
// add-esi-character [--browser|--paste]: a character added with the game's login.
int RunAddEsiCharacter(ToolEnv& env, const std::vector<std::string>& args);
// refresh-chars: the characters of every key from the game API.
int RunRefreshChars(ToolEnv& env, const std::vector<std::string>& args);
// refresh-members: the member tracking list of each account's default character's corporation.
int RunRefreshMembers(ToolEnv& env, const std::vector<std::string>& args);
// delete-character NAME: a character with its own wallet transactions,
// journal and assets, in one transaction.
int RunDeleteCharacter(ToolEnv& env, const std::vector<std::string>& args);
// import-sde DIR: the static tables from the static data export in DIR.
int RunImportSde(ToolEnv& env, const std::vector<std::string>& args);
// list: the stored keys (never a vCode) and characters.
int RunList(ToolEnv& env, const std::vector<std::string>& args);
