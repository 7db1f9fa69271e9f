/*
 * Runs a browser login from the main window and stores the character it yields, blocking the
 * caller while the windows keep answering. AddCharacterWithLogin holds the shared run state at
 * Busy around Login, which opens the browser, polls WaitDialog for a cancel, stores the result and
 * returns a text for the message box. Failure is recognised by the opening words of that text, so
 * the texts and the test must change together. An exit asked for meanwhile is carried out at the
 * end, once the state is Idle.
 */
#include "ui/qt/EsiLoginWindow.h"

#include "accounts/cEVEChars.h"
#include "esi/EsiCharacters.h"
#include "esi/EsiLogin.h"
#include "esi/EsiScopes.h"
#include "esi/EsiSettings.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/UpdateSelection.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "ui/qt/WidgetHelpers.h"
#include "ui/qt/frmMain.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The wait for the browser: the address to copy when no browser opened, and
// Cancel.
class WaitDialog : public QDialog {
public:
    WaitDialog(QWidget* parent, const std::string& address) : QDialog(parent) {
        setObjectName("frmEsiLogin");
        setWindowTitle("Add character with EVE login");
        auto* layout = new QVBoxLayout(this);
        auto* text = new QLabel("The EVE login opens in your browser. Log in there and choose "
                                "the character; Tarnfetch waits up to 5 minutes.\n\nWhen no "
                                "browser opened, open this address yourself:",
                                this);
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* field = new QLineEdit(QString::fromStdString(address), this);
        field->setObjectName("txtLoginAddress");
        field->setReadOnly(true);
        // Shows the start of an address that is longer than the field.
        field->setCursorPosition(0);
        field->setMinimumWidth(420);
        layout->addWidget(field);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
        // Cancel only sets the flag; Login sees it at its next poll and hides the dialog itself.
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { cancelled = true; });
        layout->addWidget(buttons);
    }
    bool cancelled = false;

protected:
    // Escape and the window's close button end up here. The base method is not called, so the
    // dialog stays visible until the wait has really ended.
    void reject() override { cancelled = true; }
};

std::string Login(frmMain& window) {
    cApplication& app = App();
    // Done before the browser opens, so the user does not log in only for the storing to meet an
    // older schema.
    if (schema::SchemaVersion(app.DBCon) < schema::kVersion) schema::CreateSchema(app.DBCon);
    const esi::EsiSettings settings = esi::ReadEsiSettings(app.INIPath());
    std::string why;
    std::unique_ptr<esi::LoginSession> login =
        esi::LoginSession::Create(settings, esi::LoginScopes(esi::EnabledKindsOf(app)), why);
    // Listening starts before the address is opened, so a browser that comes back at once finds
    // the port answered.
    if (!login || !login->Listen(why)) return "The EVE login cannot start: " + why;

    WaitDialog wait(&window, login->LoginAddress());
    CenterForm(wait, window);
    // show() and not exec(): the waiting happens in WaitAndFinish below, which a nested dialog
    // loop would hold up.
    wait.show();
    QDesktopServices::openUrl(QUrl(QString::fromStdString(login->LoginAddress())));
    // The callback handles pending events, which keeps the dialog painted and Cancel working, and
    // turns false on a cancel or an exit request.
    esi::LoginOutcome outcome = login->WaitAndFinish(esi::kLoginWait, [&] {
        QApplication::processEvents();
        return !wait.cancelled && Run().Command != RunCommand::Exit;
    });
    wait.hide();
    if (!outcome.grant) return "No character was added: " + outcome.problem + ".";

    const esi::AddOutcome stored = esi::StoreLoggedInCharacter(app.DBCon, settings, *outcome.grant);
    if (!stored.added) return "No character was added: " + stored.problem + ".";
    const esi::AddedCharacter& c = *stored.added;
    std::string joined;
    // Only a character new to the database joins the selection; one stored already keeps the
    // user's choice. The sentence is added only when something was joined.
    if (!c.stored)
        joined = JoinUpdateSelection(app, app.INIPath(), {c.rowID}).empty()
                     ? ""
                     : "\nIt joined the characters to update, personal and corporation.";
    // the next cycle walks the character too
    if (cEVEChars* chars = Ctx().chars) chars->GetEVEChars("", "");
    const std::string who = c.name + " (" + c.corporationName + ")";
    // relogin is tested first, so it decides when stored is set as well.
    const std::string text =
        c.relogin  ? "Logged in again: " + who + ". Its login is replaced; its data stays."
        : c.stored ? "Added the EVE login to " + who + ", stored already; its data stays."
                   : "Added " + who + " with EVE login." + joined;
    Log().WriteLog(logevent::InfoMsg, text);
    return text;
}

} // namespace

void AddCharacterWithLogin(frmMain& window) {
    RunControl& run = Run();
    // Login handles events while it waits, so the menu can call this again; this check turns the
    // second call away.
    if (run.State == RunState::Busy) {
        msgbox::Show(appdefaults::kAppName,
                     "Tarnfetch is downloading now; add the character when the update has ended.",
                     msgbox::Icon::Information);
        return;
    }
    // Busy as during a cycle: no cycle starts while the login waits, and a
    // close request waits for the end
    run.State = RunState::Busy;
    std::string text;
    bool failed = false;
    try {
        text = Login(window);
        // Each failure text of Login starts with one of these two openings; a new one that does
        // not would show the information icon.
        failed = text.rfind("No character", 0) == 0 || text.rfind("The EVE login", 0) == 0;
    } catch (const std::exception& e) {
        // Caught here so that the state below is reset; an exception passing through would leave
        // it Busy and block further updates.
        Log().LogError("frmMain:AddCharacterWithLogin->", e);
        text = "No character was added: the database cannot be written (see the log).";
        failed = true;
    }
    // Must come before close(), as a close request during Busy is put off.
    run.State = RunState::Idle;
    if (run.Command == RunCommand::Exit) {
        window.close();
        return;
    }
    msgbox::Show(appdefaults::kAppName, text,
                 failed ? msgbox::Icon::Warning : msgbox::Icon::Information);
}
