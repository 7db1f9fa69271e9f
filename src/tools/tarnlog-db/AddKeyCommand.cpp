// add-key, set-key and delete-key: the API key rows, the way the desktop
// application keeps them. A key is tried with its character list before it is
// stored; the verification codes go into the row only: they are never
// printed or logged.
#include "AccountCommands.h"
#include "CommandOptions.h"
#include "ToolSession.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEChars.h"
#include "accounts/cEVEMember.h"
#include "assets/cEVEAsset.h"
#include "platform/Database.h"
#include "shell/cApplication.h"
#include "wallet/cEVEMarketOrder.h"
#include "wallet/cEVEWalletJournal.h"
#include "wallet/cEVEWalletTransaction.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// Takes the codes through CodeOption and ValidVCode before a session is opened, so a mistyped
// command ends with status 2 without touching the database. Unless --no-check is given, add-key
// and set-key then try the code through KeyRefusal ahead of any write to the key row. set-key and
// delete-key find their row with KeyRowFor, while add-key refuses a row that clashes. add-key and
// delete-key write inside a transaction whose Commit is the last database step, and set-key writes
// with a single Save.
const char* const kCommand = "add-key";

int UsageError(const std::string& why) {
    std::fprintf(stderr,
                 "tarnlog-db add-key: %s\nUsage: tarnlog-db add-key --keyid=N "
                 "(--vcode=TEXT|--vcode=-|--vcode-file=PATH) [--corp-keyid=N "
                 "(--corp-vcode=TEXT|--corp-vcode=-|--corp-vcode-file=PATH)] [--userid=N] "
                 "[--name=TEXT] [--default] [--no-check]\n"
                 "  --vcode=- reads the code from standard input (without echo on a terminal);\n"
                 "  --vcode-file reads the first line of a file. Both keep the code out of the\n"
                 "  process list and the shell history. The key is tried with its character\n"
                 "  list first; --no-check stores it without asking the game API.\n",
                 why.c_str());
    return 2;
}

// The line without its line end and the blanks around it.
std::string TrimLine(std::string line) {
    // Line ends go first, because a carriage return left at the end would stop the blank search
    // below from reaching the blanks before it.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const size_t b = line.find_first_not_of(" \t");
    const size_t e = line.find_last_not_of(" \t");
    // Only the outer blanks go: for "  ab c " b is 2 and e is 5, so four characters, "ab c",
    // remain. A line of nothing but blanks has no b and gives an empty string.
    return b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
}

// One line of standard input; on a terminal after a prompt on standard error
// and with the echo off, so that the code never shows.
std::optional<std::string> ReadCodeFromInput(const std::string& prompt) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    // The echo is touched only when the current settings could be read, since they are what gets
    // restored afterwards. Piped input skips both the prompt and the echo handling.
    const bool echoOff = terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) std::fprintf(stderr, "%s", prompt.c_str());
    if (echoOff) {
        termios quiet = saved;
        // Only ECHO is cleared, so line editing such as backspace keeps working. TCSAFLUSH also
        // drops whatever was typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    // Restored before the result is looked at, so that the end of input also gives the terminal
    // its echo back.
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter key was not echoed either, so the cursor is moved to a new line by hand.
    if (terminal) std::fputc('\n', stderr);
    // Nothing is returned only when the input ended without a character. An empty line comes back
    // as an empty string, which ValidVCode refuses later.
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
        // An unreadable or empty file fails here, and the message names the path only. A file
        // whose first line is blank passes and is refused later by ValidVCode.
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
    // Text from the command line is returned untrimmed, unlike the other two sources, so a blank
    // inside the quotes makes ValidVCode refuse it.
    return o.Text(name);
}

// A verification code is sent as a form value without further encoding, so
// it may hold only letters and digits.
bool ValidVCode(const std::string& code) {
    // An empty code is refused here because the readers above can return one, for instance from a
    // blank line. 255 characters is the longest accepted.
    if (code.empty() || code.size() > 255) return false;
    // The cast matters where char is signed: bytes above 127, as in UTF-8 text, would be negative,
    // and isalnum is undefined for those.
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Asks the game API for the key's character list: empty when it answered,
// else why not, in the game's own words where it gave them. The answer goes
// into the document cache like any other, so refresh-chars reads it there.
std::string KeyRefusal(ToolSession& session, int32_t keyID, const std::string& code) {
    // Cleared first so that LastStatus below can only report this request and not an earlier one.
    session.ClearStatus();
    std::string charsXML;
    // An empty string means accepted, which is why the callers test the result with empty().
    if (GetCharsAsXML(session.Con(), session.App().Api(), keyID, code, charsXML)) return {};
    const std::string cause = session.LastStatus();
    return "the game API did not accept key id " + std::to_string(keyID) +
           (cause.empty() ? " (see the log)" : " (" + cause + ")");
}

// Both pairs of a key row, each once.
std::string KeyPairsRefusal(ToolSession& session, const cEVEAPIKey& key) {
    std::string why = KeyRefusal(session, key.keyIDChar(), key.vCodeChar());
    // The corporation pair is tried only after the character pair was accepted, and only if its id
    // or code differs. A key added without corporation options has two equal pairs and costs one
    // request.
    if (why.empty() && (key.keyIDCorp() != key.keyIDChar() || key.vCodeCorp() != key.vCodeChar()))
        why = KeyRefusal(session, key.keyIDCorp(), key.vCodeCorp());
    return why;
}

const char* const kNoCheckHint = "; nothing stored (--no-check stores it without asking)";

} // namespace

int RunAddKey(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions o(args,
                     {"keyid", "vcode", "vcode-file", "corp-keyid", "corp-vcode", "corp-vcode-file",
                      "userid", "name"},
                     {"default", "no-check"});
    const auto keyID = o.PositiveId("keyid");
    const auto corpKeyID = o.PositiveId("corp-keyid");
    const auto userID = o.PositiveId("userid");
    if (!o.Problem().empty()) return UsageError(o.Problem());
    // a stray word may be a code typed after "--vcode= ": it is not echoed
    if (!o.Words().empty())
        return UsageError("unexpected argument: every word after add-key is an --option");
    // Records only that a source was named. The code itself is read further down, after the checks
    // of the option set, so nobody is prompted for a command that is refused anyway.
    const bool hasCode = o.Has("vcode") || o.Has("vcode-file");
    const bool hasCorpCode = o.Has("corp-vcode") || o.Has("corp-vcode-file");
    if (!keyID || !hasCode) return UsageError("--keyid and --vcode (or --vcode-file) are required");
    // Refuses one half of the corporation pair without the other. Leaving out both is allowed, and
    // the character pair then serves for both.
    if (o.Has("corp-keyid") != hasCorpCode)
        return UsageError("--corp-keyid and --corp-vcode (or --corp-vcode-file) go together");
    std::string problem;
    const std::optional<std::string> code =
        CodeOption(o, "vcode", "Verification code of key " + o.Text("keyid") + ": ", problem);
    if (!code) return UsageError(problem);
    std::optional<std::string> corpCode;
    if (hasCorpCode) {
        // Must stay after the character key's code: with --vcode=- and --corp-vcode=- together,
        // the first line of standard input is the character code and the second the corporation
        // code.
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
    // Omitted values fall back to the character pair: --keyid=100 --vcode=AB1 alone stores 100
    // with AB1 in both pairs and 100 as the user id.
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
            // Two different rows can clash at once, one by key id and one by user id. The order by
            // ID makes the message name the one with the lowest row number.
            const std::string row = std::to_string(rs->Field("ID").ToLong());
            const std::string stored = "key id " + std::to_string(rs->Field("keyIDChar").ToLong()) +
                                       ", user id " +
                                       std::to_string(rs->Field("EVEuserID").ToLong());
            rs->Close();
            return CommandFailed(kCommand, what + " clashes with row " + row + " (" + stored +
                                               ") already stored in " + session.DatabaseName() +
                                               "; nothing changed (set-key replaces a code, "
                                               "delete-key removes a key)");
        }
        rs->Close();
        // The API is asked after the clash test, so no request is spent on a key that cannot be
        // stored, and before the transaction, so none is open during the network call.
        if (!o.Has("no-check"))
            if (std::string why = KeyPairsRefusal(session, key); !why.empty())
                return CommandFailed(kCommand, why + kNoCheckHint);

        // Commit is reached only when the key is stored and, with --default, also flagged. A
        // failed save or an exception leaves the block before it.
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

namespace {

int KeyUsage(const char* command, const std::string& why, const char* usage) {
    std::fprintf(stderr, "tarnlog-db %s: %s\nUsage: tarnlog-db %s %s\n", command, why.c_str(),
                 command, usage);
    return 2;
}

// The stored key row whose character key or corporation key has this id.
std::optional<int32_t> KeyRowFor(db::Connection& con, int32_t keyID) {
    // The id may match in either column and on several rows; the lowest row number wins. With 200
    // as the corporation key of row 3 and the character key of row 5, the result is 3. No match
    // gives an empty optional.
    auto rs = con.OpenRecordset("SELECT ID FROM " + cEVEAPIKey::TableName() +
                                " WHERE keyIDChar = " + std::to_string(keyID) +
                                " OR keyIDCorp = " + std::to_string(keyID) + " ORDER BY ID;");
    std::optional<int32_t> row;
    if (!rs->IsEOF()) row = rs->Field("ID").ToLong();
    rs->Close();
    return row;
}

} // namespace

int RunSetKey(ToolEnv& env, const std::vector<std::string>& args) {
    static const char* const kSet = "set-key";
    static const char* const kUsage = "--keyid=N (--vcode=-|--vcode-file=PATH|--vcode=TEXT) "
                                      "[--no-check]";
    CommandOptions o(args, {"keyid", "vcode", "vcode-file"}, {"no-check"});
    const auto keyID = o.PositiveId("keyid");
    if (!o.Problem().empty()) return KeyUsage(kSet, o.Problem(), kUsage);
    // The stray word is kept out of the message here too, as it may be a code that was split off
    // by a blank.
    if (!o.Words().empty())
        return KeyUsage(kSet, "unexpected argument: every word after set-key is an --option",
                        kUsage);
    if (!keyID || !(o.Has("vcode") || o.Has("vcode-file")))
        return KeyUsage(kSet, "--keyid and --vcode (or --vcode-file) are required", kUsage);
    std::string problem;
    const std::optional<std::string> code =
        CodeOption(o, "vcode", "New verification code of key " + o.Text("keyid") + ": ", problem);
    if (!code) return KeyUsage(kSet, problem, kUsage);
    if (!ValidVCode(*code))
        return KeyUsage(kSet, "the verification code must be letters and digits only", kUsage);

    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kSet, session.Problem());
    db::Connection& con = session.Con();
    try {
        const std::optional<int32_t> row = KeyRowFor(con, *keyID);
        if (!row)
            return CommandFailed(kSet, "no key with key id " + std::to_string(*keyID) +
                                           " is stored in " + session.DatabaseName() +
                                           " (add it with add-key)");
        // Only the given id is tried with the new code, even when the row's other pair has a
        // different id. A refusal returns before the row is loaded or changed.
        if (!o.Has("no-check"))
            if (std::string why = KeyRefusal(session, *keyID, *code); !why.empty())
                return CommandFailed(kSet, why + "; nothing changed (--no-check stores it "
                                                 "without asking)");
        // The whole row is loaded first so that the save below writes back its other values, such
        // as the account name and the other pair, unchanged.
        cEVEAPIKey key(con);
        if (!key.Load(*row))
            return CommandFailed(kSet, "the key row " + std::to_string(*row) +
                                           " cannot be read (see the log)");
        // the code of every pair with this id: a corporation pair that took
        // the character pair's code goes with it
        if (key.keyIDChar() == *keyID) key.SetvCodeChar(*code);
        // The two tests are independent: with 100 in both columns both codes change, while with
        // 100 and 200 a call for 200 changes the corporation code alone.
        if (key.keyIDCorp() == *keyID) key.SetvCodeCorp(*code);
        if (!key.Save(false))
            return CommandFailed(kSet, "the new code of key id " + std::to_string(*keyID) +
                                           " could not be stored (see the log)");
    } catch (const std::exception& e) {
        return CommandFailed(kSet, e.what());
    }
    CommandOutcome("Verification code of key id " + std::to_string(*keyID) + " replaced.");
    return 0;
}

int RunDeleteKey(ToolEnv& env, const std::vector<std::string>& args) {
    static const char* const kDelete = "delete-key";
    static const char* const kUsage = "--keyid=N [--yes] [--with-data]";
    CommandOptions o(args, {"keyid"}, {"yes", "with-data"});
    const auto keyID = o.PositiveId("keyid");
    if (!o.Problem().empty()) return KeyUsage(kDelete, o.Problem(), kUsage);
    if (!o.Words().empty() || !keyID) return KeyUsage(kDelete, "--keyid=N is required", kUsage);

    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed(kDelete, session.Problem());
    db::Connection& con = session.Con();
    try {
        const std::optional<int32_t> row = KeyRowFor(con, *keyID);
        if (!row)
            return CommandFailed(kDelete, "no key with key id " + std::to_string(*keyID) +
                                              " is stored in " + session.DatabaseName());
        cEVEAPIKey key(con);
        // KeyRowFor gives only the row number. The account number that the characters and imported
        // rows are matched by comes from the loaded row.
        if (!key.Load(*row))
            return CommandFailed(kDelete, "the key row " + std::to_string(*row) +
                                              " cannot be read (see the log)");
        const std::string user = std::to_string(key.EVEuserID());
        // characters find their key by the account number
        std::string names;
        // Counted and named with the same condition as the delete of the characters below, so the
        // question shows what will go. Virtual characters are left out of both, and a missing
        // IsVirtual value counts as not virtual.
        long characters = 0;
        {
            auto rs = con.OpenRecordset("SELECT EVECharName FROM " + cEVEChar::TableName() +
                                        " WHERE EVEuserID = " + user +
                                        " AND (IsVirtual IS NULL OR IsVirtual = 0) ORDER BY ID;");
            for (; !rs->IsEOF(); rs->MoveNext(), ++characters)
                names += (names.empty() ? "" : ", ") + rs->Field(0).ToStringOrEmpty();
            rs->Close();
        }
        const bool withData = o.Has("with-data");
        const std::string what = "key id " + std::to_string(*keyID) + " (user id " + user +
                                 ") with " + std::to_string(characters) + " characters" +
                                 (names.empty() ? "" : " (" + names + ")") +
                                 (withData ? " and every row imported for them" : "");
        // Without a terminal there is nobody to ask, so a script has to give --yes. Piped input is
        // never taken as the answer.
        if (!o.Has("yes")) {
            if (::isatty(STDIN_FILENO) != 1)
                return CommandFailed(kDelete, "give --yes to delete " + what +
                                                  " without a question; nothing deleted");
            std::fprintf(stderr, "Delete %s? [y/N] ", PrintableText(what).c_str());
            std::string answer;
            // Only these four spellings confirm. An empty line, the end of input or another
            // spelling such as "Yes" deletes nothing and ends with status 1, so a caller can tell
            // it from a deletion.
            if (!std::getline(std::cin, answer) ||
                (answer != "y" && answer != "Y" && answer != "yes" && answer != "YES")) {
                CommandOutcome("Nothing deleted.");
                return 1;
            }
        }
        // Opened after the answer, so that no transaction stays open while the question waits. The
        // deletes below share its one Commit.
        db::Transaction tx(con);
        // These rows are matched by the account number and not by character, so every row carrying
        // that number goes from the five tables. Without --with-data they all stay.
        if (withData)
            for (const std::string& table :
                 {cEVEWalletTransaction::TableName(), cEVEWalletJournal::TableName(),
                  cEVEMarketOrder::TableName(), cEVEAsset::TableName(), cEVEMember::TableName()})
                con.Execute("DELETE * FROM " + table + " WHERE EVEUserID = " + user + ";");
        // Removes the links from this account to virtual characters. The virtual characters
        // themselves stay, since the next delete passes over them.
        con.Execute("DELETE * FROM " + cEVEChar::RealToVirtualTableName() +
                    " WHERE IDEVEUserReal = " + user + ";");
        con.Execute("DELETE * FROM " + cEVEChar::TableName() + " WHERE EVEuserID = " + user +
                    " AND (IsVirtual IS NULL OR IsVirtual = 0);");
        // Deletes by row number, so just the row found above goes, even if another row holds the
        // same key id.
        con.Execute("DELETE * FROM " + cEVEAPIKey::TableName() +
                    " WHERE ID = " + std::to_string(*row) + ";");
        tx.Commit();
        // Printed after the Commit, so a deletion is reported only once it has gone through. An
        // exception before that ends in the handler below instead.
        CommandOutcome("Deleted " + what + (withData ? "." : "; their imported rows stay."));
        return 0;
    } catch (const std::exception& e) {
        return CommandFailed(kDelete, e.what());
    }
}
