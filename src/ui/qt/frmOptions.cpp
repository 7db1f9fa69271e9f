/*
 * Shows the application's update settings as check boxes and writes them back. ShowOver fills the
 * boxes and the list from App() before the dialog runs, and selecting a character loads that
 * character's two boxes. Apply stores all update flags, but character flags just for the selected
 * row. OK does the same and then saves the settings, while Cancel closes without storing the
 * boxes.
 */
#include "ui/qt/frmOptions.h"

#include "accounts/cEVEChars.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"
#include "ui/qt/WidgetHelpers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The flags' boxes, by flag index: even ones in the left column, odd ones in
// the right, two to a row.
constexpr const char* kFlagTexts[kUpdateFlagCount] = {"Assets",
                                                      "Wallet transactions",
                                                      "Wallet journals",
                                                      "Market orders",
                                                      "Conquerable stations",
                                                      "RefTypes (API descriptions)",
                                                      "EVE Central prices",
                                                      "EVE Marketdata prices",
                                                      "Market aggregates prices",
                                                      "ESI market prices"};

// The character selection's flags from the two boxes.
int32_t SelectionFlags(bool personal, bool corporation) {
    // Personal counts 1 and corporation 2, so both give 3 and neither 0. CharacterSelected takes
    // the number apart again.
    return personal && corporation ? 3 : personal ? 1 : corporation ? 2 : 0;
}

} // namespace

// The collection is not owned and must outlive the dialog. If the context has none either, chars_
// stays null and the character list is empty.
frmOptions::frmOptions(QWidget* owner, const cEVEChars* chars)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      chars_(chars ? chars : Ctx().chars) {
    setObjectName("frmOptions");
    setWindowTitle("Options");

    auto* outer = new QVBoxLayout(this);
    tbsOptions_ = new QTabWidget(this);
    tbsOptions_->setObjectName("tbsOptions");
    outer->addWidget(tbsOptions_);

    // Tab 1: the data kinds
    auto* download = new QWidget(tbsOptions_);
    download->setObjectName("picOptions(0)");
    auto* downloadBox = new QVBoxLayout(download);
    auto* apiFrame = new QGroupBox("API selection", download);
    apiFrame->setObjectName("fraSample1(0)");
    downloadBox->addWidget(apiFrame);
    downloadBox->addStretch(1);
    auto* grid = new QGridLayout(apiFrame);
    grid->setHorizontalSpacing(24);
    auto* lblAPIUpdates = new QLabel("Update these items:", apiFrame);
    lblAPIUpdates->setObjectName("lblAPIUpdates");
    grid->addWidget(lblAPIUpdates, 0, 0, 1, 2);
    // The index ties box, text and update flag together, so kFlagTexts must keep the order of the
    // flags. Row 0 holds the label: flag 5 goes to row 1 + 2 = 3, column 1.
    for (int i = 0; i < kUpdateFlagCount; ++i) {
        chkAPIUpdates_[i] = new QCheckBox(kFlagTexts[i], apiFrame);
        chkAPIUpdates_[i]->setObjectName(QString("chkAPIUpdates(%1)").arg(i));
        grid->addWidget(chkAPIUpdates_[i], 1 + i / 2, i % 2);
    }
    tbsOptions_->addTab(download, "Download");

    // Tab 2: the characters
    auto* characters = new QWidget(tbsOptions_);
    characters->setObjectName("picOptions(1)");
    auto* charactersBox = new QVBoxLayout(characters);
    auto* charFrame = new QGroupBox("Update API data for these characters", characters);
    charFrame->setObjectName("fraSample");
    charactersBox->addWidget(charFrame);
    auto* charLayout = new QGridLayout(charFrame);
    lstChars_ = new QListWidget(charFrame);
    lstChars_->setObjectName("lstChars");
    charLayout->addWidget(lstChars_, 0, 0, 1, 2);
    chkCharAPIPersonal_ = new QCheckBox("Personal API", charFrame);
    chkCharAPIPersonal_->setObjectName("chkCharAPIPersonal");
    chkCharAPICorporation_ = new QCheckBox("Corporation API", charFrame);
    chkCharAPICorporation_->setObjectName("chkCharAPICorporation");
    charLayout->addWidget(chkCharAPIPersonal_, 1, 0);
    charLayout->addWidget(chkCharAPICorporation_, 1, 1);
    tbsOptions_->addTab(characters, "Characters");
    // Connected before the list is filled, so the first selection made by FillCharList already
    // loads the two boxes.
    connect(lstChars_, &QListWidget::currentRowChanged, this, &frmOptions::CharacterSelected);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("cmdOK");
    ok->setText("OK");
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("cmdCancel");
    cancel->setText("Cancel");
    QPushButton* apply = buttons->addButton(QDialogButtonBox::Apply);
    apply->setObjectName("cmdApply");
    apply->setText("Apply");
    // plain buttons, as the dialog's other controls are
    for (QPushButton* b : {ok, cancel, apply})
        b->setIcon(QIcon());
    outer->addWidget(buttons);
    // Apply has to come before SaveSettings, or the settings would be saved without the boxes'
    // current state.
    connect(ok, &QPushButton::clicked, this, [this] {
        Apply();
        App().SaveSettings();
        accept();
    });
    // what Apply stored stays in the settings of this run
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Stores without calling SaveSettings and leaves the dialog open.
    connect(apply, &QPushButton::clicked, this, &frmOptions::Apply);

    // Ctrl+Tab anywhere in the dialog: the next tab, after the last the first
    auto* nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    nextTab->setContext(Qt::WindowShortcut);
    connect(nextTab, &QShortcut::activated, this, &frmOptions::NextTab);

    // the design's size in twips (6150 x 4920), or what the font needs
    resize(std::max(sizeHint().width(), 410), std::max(sizeHint().height(), 328));
    // The least size is 6150 / 15 = 410 by 4920 / 15 = 328 pixels; whatever came out of the resize
    // is now fixed.
    setFixedSize(size());
}

// Filling at each opening discards ticks left over from a cancelled one, as the same dialog object
// can be shown again. Returns the result of exec: Accepted after OK, Rejected after Cancel.
int frmOptions::ShowOver(QWidget& owner) {
    Log().Trace("frmOptions:Show->");
    FillUpdateFlags();
    FillCharList();
    CenterForm(*this, owner);
    return exec();
}

// Set before the base class runs, so the dialog appears with the Download tab whichever one was
// open last.
void frmOptions::showEvent(QShowEvent* event) {
    tbsOptions_->setCurrentIndex(0);
    QDialog::showEvent(event);
}

void frmOptions::NextTab() {
    // With two tabs, index 0 goes to 1, and 1 goes to 2 % 2 = 0.
    tbsOptions_->setCurrentIndex((tbsOptions_->currentIndex() + 1) % tbsOptions_->count());
}

void frmOptions::FillUpdateFlags() {
    // a flag edited by hand to another number than 1 is ticked: the cycle
    // downloads for every flag that is not 0
    for (int i = 0; i < kUpdateFlagCount; ++i)
        chkAPIUpdates_[i]->setChecked(App().UpdateFlag(i) != 0);
}

// Each entry carries the character's ID, not its row, because skipped virtual characters would
// make the two differ. CharacterSelected and Apply find the settings by that ID.
void frmOptions::FillCharList() {
    lstChars_->clear();
    if (chars_) {
        for (const cEVEChar& chr : chars_->Collection())
            if (!chr.IsVirtual())
                AddListEntry(*lstChars_,
                             QString::fromStdString(chr.EVECharName() + ", " + chr.EVECorpName()),
                             chr.ID());
    }
    // Selecting the first row makes Qt emit currentRowChanged, which loads its boxes. An empty
    // list is left without a selection, and Apply then stores only the update flags.
    if (lstChars_->count() > 0) lstChars_->setCurrentRow(0);
}

// Two lookups: the row's data gives the character ID, and FindUpdateChar turns that into the index
// of its settings entry. A negative result at either step means flags 0, so both boxes are
// cleared. Flags 3 tick both, 2 only the corporation's. Ticks for the former character that were
// not applied are replaced.
void frmOptions::CharacterSelected() {
    const int32_t rowID = GetSelectedItemData(*lstChars_);
    const int32_t entry = rowID < 0 ? -1 : App().FindUpdateChar(rowID);
    const int32_t flags = entry < 0 ? 0 : App().GetUpdateCharValue(entry, 1);
    chkCharAPIPersonal_->setChecked(flags == 1 || flags == 3);
    chkCharAPICorporation_->setChecked(flags == 2 || flags == 3);
}

void frmOptions::Apply() {
    Log().Trace("frmOptions:cmdApply_Click->");
    cApplication& app = App();
    // A ticked box stores 1, so a flag that held another number above 0 becomes 1 here.
    for (int i = 0; i < kUpdateFlagCount; ++i)
        app.SetUpdateFlag(i, chkAPIUpdates_[i]->isChecked() ? 1 : 0);
    const int32_t rowID = GetSelectedItemData(*lstChars_);
    // The update flags are already stored at this point; without a selected character there is
    // nothing more to do.
    if (rowID < 0) return;
    // A character without an entry gets one with flags 0 first, so that SetUpdateCharFlags has an
    // entry to change. With only the corporation box ticked it then becomes 2; with neither ticked
    // the entry stays, at 0.
    if (app.FindUpdateChar(rowID) < 0) app.AddUpdateChar(rowID, 0);
    app.SetUpdateCharFlags(rowID, SelectionFlags(chkCharAPIPersonal_->isChecked(),
                                                 chkCharAPICorporation_->isChecked()));
}
