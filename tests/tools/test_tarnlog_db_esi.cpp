// End to end: tarnlog-db add-esi-character against the sandbox's login
// service, with a browser stand-in that opens the printed address and comes
// back to the callback; a re-login; the paste path for a machine without a
// browser; the new character joining a selection the user made; status
// showing a login that must be done again; and no token in any output or log.
#include "esi/EsiLogins.h"
#include "platform/Database.h"
#include "platform/Ini.h"

#include "esi/EsiLoginFixture.h"
#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/LogFiles.h"
#include "support/SandboxProcess.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Gives each test its own sandbox service, settings file and data folder. Everything the program
// prints through Run and LogIn is gathered in outputs_, so a test can search all of it for a token
// at the end.
class TarnlogDbEsi : public ::testing::Test {
protected:
    TarnlogDbEsi() {
        fs::create_directories(dir_ / "run");
        // The sandbox has to be up before the settings are written, because its base address goes
        // into them.
        sandbox_ = std::make_unique<SandboxProcess>(fs::path(TARNFETCH_FIXTURES) / "sandbox");
        ini_ = (dir_ / "Tarnlog.ini").string();
        // The port is picked here because the callback address must be in the settings before the
        // program starts to listen on it.
        callback_ = "http://127.0.0.1:" + std::to_string(esitest::FreePort()) + "/callback";
        // Login service and ESI both point at the sandbox, so no test talks to the real services.
        WriteFileText(ini_, "[ESI]\nClientID=tarnfetch-e2e\nCallbackURL=" + callback_ +
                                "\nSSOBaseURL=" + sandbox_->BaseUrl() +
                                "\nESIBaseURL=" + sandbox_->BaseUrl() + "\n");
    }

    // Shared by Run, LogIn and the paste test, which start the program in different ways but need
    // the same command line.
    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        return args;
    }
    ChildProcess::Env Env() const {
        return {{"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_RUNTIME_DIR", (dir_ / "run").string()}};
    }
    ProgramResult Run(std::vector<std::string> args) {
        ProgramResult r = RunToEnd(Args(std::move(args)), Env(), dir_ / "out");
        // Standard output and error are both kept, since a token could leak through either.
        outputs_ += r.out + r.err;
        return r;
    }

    // add-esi-character with the browser stand-in: the first line of output
    // is the login address, opened once the program listens.
    ProgramResult LogIn() {
        // The program has to keep running while the test plays the browser: it prints the address
        // and then waits for the callback. RunToEnd would never return here.
        ChildProcess p(Args({"add-esi-character"}), Env(), dir_ / "login");
        EXPECT_TRUE(p.WaitForOutput("\n"));
        const std::string address = p.Out().substr(0, p.Out().find('\n'));
        // Stands for the user who approves the login. The result is the callback address to which
        // the service sends the browser, or nothing if it did not approve.
        std::optional<std::string> back = esitest::ApprovedRedirect(sandbox_->BaseUrl(), address);
        EXPECT_TRUE(back) << address;
        if (back) {
            // Opening the address delivers the login to the program's listener, and 200 is the
            // listener's own answer. The check on back keeps an empty optional from being
            // dereferenced.
            EXPECT_EQ(esitest::OpenInBrowser(*back), 200);
        }
        // Braces evaluate their values from left to right, so Wait has finished before the outputs
        // are read. With the reads first, the last lines could be missing.
        ProgramResult r{p.Wait(), p.Out(), p.Err()};
        outputs_ += r.out + r.err;
        return r;
    }

    std::string DatabasePath() const { return (dir_ / "data" / "Tarnlog" / "Tarnlog.db").string(); }

    TempDir dir_;
    std::unique_ptr<SandboxProcess> sandbox_;
    std::string ini_, callback_, outputs_;
};

TEST_F(TarnlogDbEsi, AddsACharacterWithTheLoginAndLogsInAgainKeepingItsRow) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    ProgramResult first = LogIn();
    ASSERT_EQ(first.status, 0) << first.err;
    // The address is kept with its line break, so that its length is also the offset of the second
    // line, which is compared below.
    const std::string address = first.out.substr(0, first.out.find('\n') + 1);
    EXPECT_EQ(address.rfind(sandbox_->BaseUrl() + "/v2/oauth/authorize?response_type=code", 0), 0u)
        << address;
    // The login uses PKCE: S256 says that the address carries a SHA-256 hash of the verifier, not
    // the verifier itself.
    EXPECT_NE(address.find("code_challenge_method=S256"), std::string::npos);
    EXPECT_EQ(first.out.substr(address.size()),
              "Added character Ilsa Tarn (91830001, Tarn Mercantile Exchange) with EVE login "
              "as row 1, 9 scopes granted.\n");

    ProgramResult list = Run({"list"});
    EXPECT_NE(list.out.find("Ilsa Tarn"), std::string::npos) << list.out;
    ProgramResult status = Run({"status"});
    EXPECT_NE(status.out.find("Ilsa Tarn, Tarn Mercantile Exchange (character 91830001), EVE "
                              "login\n"),
              std::string::npos)
        << status.out;

    // Logging in with a character that is already stored replaces its login and must not add a
    // second row. The count below proves that.
    ProgramResult again = LogIn();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Logged in again: Ilsa Tarn (91830001, Tarn Mercantile Exchange), "
                             "its login is replaced and its rows are kept"),
              std::string::npos)
        << again.out;

    db::Connection con;
    con.Open(db::ConnectionStringForFile(DatabasePath()));
    auto rs = con.OpenRecordset("SELECT COUNT(*) AS n FROM qbnav_tEVEChar;");
    EXPECT_EQ(rs->Field("n").ToLong(), 1);
    rs->Close();
    // The token must not be empty for the searches below to mean anything: find matches an empty
    // string at position 0.
    const std::string token = esi::logins::RefreshToken(con, 91830001).value_or("");
    ASSERT_FALSE(token.empty());
    // the database holds the token: for the owner only, as with the verification codes
    EXPECT_EQ(fs::status(DatabasePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // By now outputs_ covers init, both logins, list and status.
    EXPECT_EQ(outputs_.find(token), std::string::npos);
    EXPECT_EQ(DataFolderLogText(dir_ / "data" / "Tarnlog").find(token), std::string::npos);

    // deleting the character takes its token along
    ProgramResult gone = Run({"delete-character", "Ilsa Tarn"});
    EXPECT_EQ(gone.out, "Character deleted: Ilsa Tarn with 0 wallet transactions and 0 journal "
                        "entries of its own and its EVE login.\n")
        << gone.err;
    // con has been open since before the deletion, which another process made. The read must still
    // see it.
    EXPECT_FALSE(esi::logins::RefreshToken(con, 91830001));
}

TEST_F(TarnlogDbEsi, APastedAddressLogsInAndTheCharacterJoinsTheUsersSelection) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    // Row 7 with flag 1 stands for a choice the user made earlier. It must survive as it is.
    ini::WriteText("Tarnfetch", "UpdateChars", "7,1", ini_);
    const fs::path fifo = dir_ / "stdin";
    // The pasted address depends on what the program prints first, so its input cannot be prepared
    // beforehand. A named pipe lets the test write it later.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> args = Args({"add-esi-character", "--paste"});
    // exec replaces the shell by the program, so the status that Wait returns is the program's
    // own. The quotes around each argument keep a path with spaces in one piece.
    std::string line = "exec";
    for (const std::string& a : args)
        line += " '" + a + "'";
    ChildProcess p({"/bin/sh", "-c", line + " < '" + fifo.string() + "'"}, Env(), dir_ / "paste");
    // Opening a pipe for writing blocks until someone opens it for reading. The child, whose shell
    // does that, must therefore be started before this line, or the test would hang.
    const int in = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(in, 0);
    ASSERT_TRUE(p.WaitForOutput("\n"));
    const std::string address = p.Out().substr(0, p.Out().find('\n'));
    // no listener: the browser elsewhere ends on a page that does not load
    std::optional<std::string> back = esitest::ApprovedRedirect(sandbox_->BaseUrl(), address);
    ASSERT_TRUE(back);
    EXPECT_EQ(esitest::OpenInBrowser(*back), 0);
    // The line break ends the pasted line, as the Enter key would.
    const std::string pasted = *back + "\n";
    ASSERT_EQ(::write(in, pasted.data(), pasted.size()), static_cast<ssize_t>(pasted.size()));
    ::close(in);
    ASSERT_EQ(p.Wait(), 0) << p.Err();
    EXPECT_NE(p.Out().find("as row 1, 9 scopes granted; it joined the update selection "
                           "(UpdateChars) with both flags.\n"),
              std::string::npos)
        << p.Out();
    // Entries are separated by | and hold a row and its flags. The new character is row 1 and gets
    // 3, which stands for both flags, behind the untouched 7,1.
    EXPECT_EQ(ini::ReadText("Tarnfetch", "UpdateChars", "", ini_), "7,1|1,3");
}

TEST_F(TarnlogDbEsi, StatusShowsALoginTheServiceRefusedAndNoTokenInItsJson) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    ASSERT_EQ(LogIn().status, 0) << outputs_;
    {
        db::Connection con;
        con.Open(db::ConnectionStringForFile(DatabasePath()));
        // Stores the refusal directly, so the test needs no service that actually rejects the
        // login.
        esi::logins::MarkLoginNeeded(con, 91830001,
                                     "the login service refused (HTTP 400, invalid_grant)");
    }
    ProgramResult status = Run({"status"});
    // The stored reason is printed on a line of its own under the character, after the hint on how
    // to log in again.
    EXPECT_NE(status.out.find("(character 91830001), EVE login: login needed (tarnlog-db "
                              "add-esi-character logs in again)\n  the login service refused "
                              "(HTTP 400, invalid_grant)\n"),
              std::string::npos)
        << status.out;
    ProgramResult json = Run({"status", "--json"});
    EXPECT_NE(json.out.find("\"login\": \"login needed\""), std::string::npos) << json.out;

    db::Connection con;
    con.Open(db::ConnectionStringForFile(DatabasePath()));
    const std::string token = esi::logins::RefreshToken(con, 91830001).value_or("");
    // Marking the login does not remove the token, so there is still something that the JSON could
    // have leaked.
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(json.out.find(token), std::string::npos);
}

TEST_F(TarnlogDbEsi, AKeysNewCharactersJoinTheUsersSelectionToo) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    // add-key and refresh-chars use the older key service, which has a setting of its own. It is
    // pointed at the sandbox as well.
    ini::WriteText("EVEApi", "EVEApiBaseURL", sandbox_->BaseUrl(), ini_);
    ini::WriteText("Tarnfetch", "UpdateChars", "99,1", ini_);
    ASSERT_EQ(Run({"add-key", "--keyid=1234567",
                   "--vcode=vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA"})
                  .status,
              0)
        << outputs_;
    ProgramResult refresh = Run({"refresh-chars"});
    ASSERT_EQ(refresh.status, 0) << refresh.err;
    EXPECT_NE(refresh.out.find("2 characters added, 0 updated, new default: Ilsa Tarn; 2 joined "
                               "the update selection (UpdateChars) with both flags.\n"),
              std::string::npos)
        << refresh.out;
    // Both characters of the key are appended in the order of their rows, 1 and 2, each with both
    // flags, while the user's own entry keeps its place and its flag.
    EXPECT_EQ(ini::ReadText("Tarnfetch", "UpdateChars", "", ini_), "99,1|1,3|2,3");
    // a second refresh adds nobody and says nothing of the selection
    ProgramResult again = Run({"refresh-chars"});
    EXPECT_EQ(again.out.find("joined"), std::string::npos) << again.out;
}

TEST_F(TarnlogDbEsi, FailsClearlyWithoutARegisteredApplication) {
    ASSERT_EQ(Run({"init"}).status, 0) << outputs_;
    // Only the ClientID is emptied. The addresses stay valid, so the missing ID is the one reason
    // for the failure.
    ini::WriteText("ESI", "ClientID", "", ini_);
    ProgramResult r = Run({"add-esi-character"});
    // Status 1, not the 2 of a wrong command line. Nothing may appear on standard output, because
    // its first line is where the login address is expected.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no ClientID in the [ESI] section"), std::string::npos) << r.err;
}

} // namespace
