// ComProbe's window with the real qbDataThread, registered in a registry file
// of the test's own, and a real SQLite file: Form1 initialises the object with
// the user's INI file and lets it go, which closes its connection.
#include "probes/Form1.h"

#include "support/FileText.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/TestApplication.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <dlfcn.h>
#include <filesystem>
#include <sqlite3.h>

namespace {

std::vector<std::string> gBoxes;
// the window whose visibility each box notes in gShownAtBox
const QWidget* gForm = nullptr;
std::vector<bool> gShownAtBox;
int RecordBox(const char* text, const char*, UINT) {
    gBoxes.push_back(text);
    gShownAtBox.push_back(gForm && gForm->isVisible());
    return 1;
}

// True when no other connection holds the database (leaving WAL mode needs that).
bool OnlyConnection(const std::string& path) {
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = ::dlopen(QBDATATHREAD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(server_, nullptr) << ::dlerror();
        auto reg = reinterpret_cast<DllRegisterServerFn>(::dlsym(server_, "DllRegisterServer"));
        ASSERT_EQ(reg(), S_OK);
        SetMessageBoxHandler(RecordBox);
        gBoxes.clear();
        gShownAtBox.clear();
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        gForm = nullptr;
        ::dlclose(server_);
    }
    void ShowAndLoad(Form1& form) {
        form.show();
        QElapsedTimer t;
        t.start();
        while (!form.InitializeResult() && FAILED(form.CreateResult()) == false &&
               t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    TempDir dir;
    ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (dir / "state").string()};
    void* server_ = nullptr;
};

TEST_F(Form1Test, InitialisesTheObjectWithTheUsersIniFileAndLetsItGo) {
    if (std::filesystem::exists("/etc/xdg/Tarnlog/Tarnlog.ini"))
        GTEST_SKIP() << "a system-wide Tarnlog.ini is installed on this machine";
    const std::string ini = (dir / "data/Tarnlog/Tarnlog.ini").string();
    EXPECT_EQ(ComProbeIniPath(), ini);
    std::filesystem::create_directories(dir / "data/Tarnlog");
    std::string dbPath;
    {
        TestDatabase database(dir);
        dbPath = database.Path();
        WriteFileText(ini, TestApplication::IniText(
                               {{"Database", "Connection", database.ConnectionString()}}));
    }

    Form1 form(ComProbeIniPath());
    ShowAndLoad(form);
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_TRUE(form.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(form.CreateResult(), S_OK);
    EXPECT_EQ(form.InitializeResult(), std::optional<LONG>(0));
    EXPECT_EQ(gBoxes, (std::vector<std::string>{ini, "30", "15"}));
    // the object is gone and its connection with it; the window stays
    EXPECT_TRUE(OnlyConnection(dbPath));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(Form1Test, AClassThatIsNotRegisteredIsShownAsTheErrorItIs) {
    auto unreg = reinterpret_cast<DllRegisterServerFn>(::dlsym(server_, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    Form1 form(ComProbeIniPath());
    ShowAndLoad(form);
    EXPECT_EQ(form.CreateResult(), CO_E_CLASSSTRING);
    ASSERT_EQ(gBoxes.size(), 1u);
    EXPECT_EQ(gBoxes[0].rfind("Run-time error '429': ActiveX component can't create object", 0),
              0u);
}

TEST_F(Form1Test, TheLoadAndItsDialogsComeBeforeTheWindowShows) {
    auto unreg = reinterpret_cast<DllRegisterServerFn>(::dlsym(server_, "DllUnregisterServer"));
    ASSERT_EQ(unreg(), S_OK);
    Form1 form(ComProbeIniPath());
    gForm = &form;
    form.show();
    // without a turn of the event loop: the load ran within show, before the window
    EXPECT_EQ(form.CreateResult(), CO_E_CLASSSTRING);
    EXPECT_EQ(gShownAtBox, std::vector<bool>{false});
    EXPECT_TRUE(form.isVisible());
    form.hide();
    form.show();
    EXPECT_EQ(gBoxes.size(), 1u); // once only
}

} // namespace
