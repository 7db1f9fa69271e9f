// The progress window of the item value calculation: a caption, the name of
// the item being valued and a progress bar. It has no behaviour of its own.
#pragma once

#include "valuation/ProgressView.h"

#include <QDialog>

class QLabel;
class QProgressBar;

class frmProgress : public QDialog, public ProgressView {
    Q_OBJECT
public:
    explicit frmProgress(QWidget* owner);

    // ProgressView
    void SetCaption(const std::string& text) override;
    void SetLabel(const std::string& text) override;
    void SetMax(int32_t max) override;
    void SetValue(int32_t value) override;

protected:
    // the window has no close box: nothing closes it but its caller
    void reject() override {}

private:
    QLabel* lblCaption_ = nullptr;
    QProgressBar* prgStatus_ = nullptr;
};
