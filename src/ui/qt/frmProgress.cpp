#include "ui/qt/frmProgress.h"

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

frmProgress::frmProgress(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmProgress");
    setWindowTitle("Progress");
    setWindowModality(Qt::WindowModal);
    auto* box = new QVBoxLayout(this);
    lblCaption_ = new QLabel(this);
    lblCaption_->setObjectName("lblCaption");
    box->addWidget(lblCaption_);
    prgStatus_ = new QProgressBar(this);
    prgStatus_->setObjectName("prgStatus");
    prgStatus_->setTextVisible(false);
    box->addWidget(prgStatus_);
    // the design's width in twips (4635), and the height the two controls need
    const QSize hint = sizeHint();
    setFixedSize(std::max(hint.width(), 309), hint.height());
}

void frmProgress::SetCaption(const std::string& text) {
    const QString title = QString::fromStdString(text);
    setWindowTitle(title);
    // wide enough for the caption in the title bar (which window managers
    // often set in bold), with room for its icon and buttons
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int width = metrics.horizontalAdvance(title) + 8 * metrics.height();
    if (width > this->width()) setFixedWidth(width);
}

void frmProgress::SetLabel(const std::string& text) {
    // painted with the bar's next step: an item name a time costs more than it tells
    lblCaption_->setText(QString::fromStdString(text));
}

void frmProgress::SetMax(int32_t max) {
    prgStatus_->setMaximum(max);
}

void frmProgress::SetValue(int32_t value) {
    if (value == prgStatus_->value()) return;
    prgStatus_->setValue(value);
    if (isVisible()) repaint();
}
