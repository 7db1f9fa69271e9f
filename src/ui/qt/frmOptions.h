// The options dialog: which data kinds the update cycle downloads (the ten
// update flags) and, per character, whether its personal data, its
// corporation's data or both are downloaded. It edits the settings of the
// application object; OK writes them to the INI file.
#pragma once

#include "shell/cApplication.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QListWidget;
class QPushButton;
class QTabWidget;
class cEVEChars;

class frmOptions : public QDialog {
    Q_OBJECT
public:
    // The characters are those of the collection given (the global one when
    // none is given).
    explicit frmOptions(QWidget* owner, const cEVEChars* chars = nullptr);

    // Opening from the main window: the boxes and the character list filled,
    // the dialog placed over its owner, then shown modally.
    int ShowOver(QWidget& owner);

    void FillUpdateFlags();
    void FillCharList();
    // Takes over the eight flags and the selected character's two boxes.
    void Apply();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CharacterSelected();
    void NextTab();

    const cEVEChars* chars_;
    QTabWidget* tbsOptions_ = nullptr;
    std::array<QCheckBox*, kUpdateFlagCount> chkAPIUpdates_{};
    QListWidget* lstChars_ = nullptr;
    QCheckBox* chkCharAPIPersonal_ = nullptr;
    QCheckBox* chkCharAPICorporation_ = nullptr;
};
