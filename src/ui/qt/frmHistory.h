// Extras > History...: the wealth of a character, a corporation or everyone
// over time with its parts, and the daily profit of trading, for a range of
// days; the values under the pointer, and the charts saved as a PNG image.
#pragma once

#include "history/HistoryCharts.h"
#include "platform/DateTime.h"

#include <QDialog>

#include <functional>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace db {
class Connection;
}

class frmHistory : public QDialog {
    Q_OBJECT
public:
    // now: the clock the ranges end at.
    frmHistory(QWidget* parent, db::Connection& con, std::function<DateTime()> now);
    ~frmHistory() override;

    // Reads the charts of the chosen owner and range anew.
    void Reload();
    const history::HistoryCharts& Charts() const { return charts_; }
    // The charts as one picture; false when the file cannot be written.
    bool SaveAsPng(const QString& path) const;
    // What the pointer shows at a point of the wealth chart's time axis or a
    // bar of the profit chart (the text of lblPointer).
    QString DescribeWealthAt(double msecsSinceEpoch) const;
    QString DescribeDay(int index) const;

private:
    void BuildWealthChart();
    void BuildProfitChart();
    void ShowPointerText(const QString& text);
    void AskForPng();

    db::Connection& con_;
    std::function<DateTime()> now_;
    std::vector<history::Owner> owners_;
    history::HistoryCharts charts_;
    QComboBox* cboOwner_ = nullptr;
    QComboBox* cboRange_ = nullptr;
    QChartView* chtWealth_ = nullptr;
    QChartView* chtProfit_ = nullptr;
    QLabel* lblPointer_ = nullptr;
    QLabel* lblTotals_ = nullptr;
    QWidget* chartsArea_ = nullptr;
};
