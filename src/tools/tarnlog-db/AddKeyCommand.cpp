// add-key: stores one API key row, the way the desktop application would. The
// verification codes go into the row only: they are never printed or logged.
#include "AccountCommands.h"
#include "CommandOptions.h"
#include "ToolSession.h"

#include "accounts/cEVEAPIKey.h"
#include "platform/Database.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

const char* const kCommand = "add-key";

int UsageError(const std::string& why) {
    std::fprintf(stderr,
                 "tarnlog-db add-key: %s\nUsage: tarnlog-db add-key --keyid=N "
                 "(--vcode=TEXT|--vcode=-|--vcode-file=PATH) [--corp-keyid=N "
                 "(--corp-vcode=TEXT|--corp-vcode=-|--corp-vcode-file=PATH)] [--userid=N] "
                 "[--name=TEXT] [--default]\n"
                 "  --vcode=- reads the code from standard input (without echo on a terminal);\n"
                 "  --vcode-file reads the first line of a file. Both keep the code out of the\n"
                 "  process list and the shell history.\n",
                 why.c_str());
    return 2;
}

// The line without its line end and the blanks around it.
std::string TrimLine(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const size_t b = line.find_first_not_of(" \t");
    const size_t e = line.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
}

// One line of standard input; on a terminal after a prompt on standard error
// and with the echo off, so that the code never shows.
std::optional<std::string> ReadCodeFromInput(const std::string& prompt) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    const bool echoOff = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) std::fprintf(stderr, "%s", prompt.c_str());
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (terminal) std::fputc('\n', stderr);
    if (!got) return std::nullopt;
    return TrimLine(line);
}

// The code of one key from --NAME=TEXT, --NAME=- or --NAME-file=PATH; nothing
// with `problem` set when it cannot be had. The code itself is never part of
// a message.
std::optional<std::string> CodeOption(const CommandOptions& o, const std::string& name,
                                      const std::string& prompt, std::string& problem) {
    const std::string fileOption = name + "-file";
    if (o.Has(name) && o.Has(fileOption)) {
        problem = "give --" + name + " or --" + fileOption + ", not both";
        return std::nullopt;
    }
    if (o.Has(fileOption)) {
        const std::string path = o.Text(fileOption);
        std::ifstream in(path);
        std::string line;
        if (!in || !std::getline(in, line)) {
            problem = "cannot read a line from --" + fileOption + " " + path;
            return std::nullopt;
        }
        return TrimLine(line);
    }
    if (o.Text(name) == "-") {
        std::optional<std::string> code = ReadCodeFromInput(prompt);
        if (!code) problem = "no line on standard input for --" + name + "=-";
        return code;
    }
    return o.Text(name);
}

// A verification code is sent as a form value without further encoding, so
// it may hold only letters and digits.
bool ValidVCode(const std::string& code) {
    if (code.empty() || code.size() > 255) return false;
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

int RunAddKey(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions o(args,
                     {"keyid", "vcode", "vcode-file", "corp-keyid", "corp-vcode", "corp-vcode-file",
                      "userid", "name"},
                     {"default"});
    const auto keyID = o.PositiveId("keyid");
    const auto corpKeyID = o.PositiveId("corp-keyid");
    const auto userID = o.PositiveId("userid");
    if (!o.Problem().empty()) return UsageError(o.Problem());
    // a stray word may be a code typed after "--vcode= ": it is not echoed
    if (!o.Words().empty())
        return UsageError("unexpected argument: every word after add-key is an --option");
    const bool hasCode = o.Has("vcode") || o.Has("vcode-file");
    const bool hasCorpCode = o.Has("corp-vcode") || o.Has("corp-vcode-file");
    if (!keyID || !hasCode) return UsageError("--keyid and --vcode (or --vcode-file) are required");
    if (o.Has("corp-keyid") != hasCorpCode)
        return UsageError("--corp-keyid and --corp-vcode (or --corp-vcode-file) go together");
    std::string problem;
    const std::optional<std::string> code =
        CodeOption(o, "vcode", "Verification code of key " + o.Text("keyid") + ": ", problem);
    if (!code) return UsageError(problem);
    std::optional<std::string> corpCode;
    if (hasCorpCode) {
        corpCode = CodeOption(o, "corp-vcode",
                              "Verification code of corporation key " + o.Text("corp-keyid") + ": ",
                              problem);
        if (!corpCode) return UsageError(problem);
    }
    if (!ValidVCode(*code))
        return UsageError("the verification code must be letters and digits only");
    if (corpCode && !ValidVCode(*corpCode))
        return UsageError("the corporation's verification code must be letters and digits only");

    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kCommand, session.Problem());
    db::Connection& con = session.Con();

    cEVEAPIKey key(con);
    key.SetkeyIDChar(*keyID);
    key.SetvCodeChar(*code);
    key.SetkeyIDCorp(corpKeyID.value_or(*keyID));
    key.SetvCodeCorp(corpCode.value_or(*code));
    key.SetEVEuserID(userID.value_or(*keyID));
    key.SetAccountName(o.Text("name"));
    const std::string what = "key id " + std::to_string(key.keyIDChar()) + " (user id " +
                             std::to_string(key.EVEuserID()) + ")";

    try {
        // one row per account and per character key: characters find their
        // key by the account number, so a second row would never be used
        auto rs = con.OpenRecordset(
            "SELECT ID, keyIDChar, EVEuserID FROM " + cEVEAPIKey::TableName() +
            " WHERE keyIDChar = " + std::to_string(key.keyIDChar()) +
            " OR EVEuserID = " + std::to_string(key.EVEuserID()) + " ORDER BY ID;");
        if (!rs->IsEOF()) {
            const std::string row = std::to_string(rs->Field("ID").ToLong());
            const std::string stored = "key id " + std::to_string(rs->Field("keyIDChar").ToLong()) +
                                       ", user id " +
                                       std::to_string(rs->Field("EVEuserID").ToLong());
            rs->Close();
            return CommandFailed(kCommand, what + " clashes with row " + row + " (" + stored +
                                               ") already stored in " + session.DatabaseName() +
                                               "; nothing changed");
        }
        rs->Close();

        db::Transaction tx(con);
        if (!key.Save(true))
            return CommandFailed(kCommand, what + " could not be stored in " +
                                               session.DatabaseName() + " (see the log)");
        if (o.Has("default")) {
            key.SetDefaultAccount(1); // clears the flag of every other row
            if (!key.Save(false))
                return CommandFailed(kCommand, what + " could not be made the default account in " +
                                                   session.DatabaseName() + " (see the log)");
        }
        tx.Commit();
    } catch (const std::exception& e) {
        return CommandFailed(kCommand, what + " could not be stored in " + session.DatabaseName() +
                                           ": " + e.what());
    }
    CommandOutcome("Added API key " + std::to_string(key.keyIDChar()) + " (corporation key " +
                   std::to_string(key.keyIDCorp()) + ", user id " +
                   std::to_string(key.EVEuserID()) + ") as row " + std::to_string(key.ID()) +
                   (key.DefaultAccount() ? ", the default account." : "."));
    return 0;
}
