/*
 * Draws wealth over time and trading profit per day or month for a chosen owner and range. Each
 * change of a choice runs Reload, which loads the figures into charts_ and then builds both charts
 * anew from them instead of altering the old ones. The texts for the pointer are also made from
 * charts_, so charts and figures have to be replaced together. Amounts are divided by a unit
 * chosen for each chart, while the texts go back to the undivided figures. Saving takes a picture
 * of the area holding the charts and the totals.
 */
#include "ui/qt/frmHistory.h"

#include "platform/Database.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// The colours the HTML report uses as well.
const QColor kTotal(0x1f, 0x4e, 0x9c), kWallet(0x2e, 0x8b, 0x57), kAssets(0xd0, 0x8a, 0x1e),
    kOrders(0x8a, 0x5c, 0xb8), kProfit(0x2e, 0x8b, 0x57), kLoss(0xc0, 0x39, 0x2b);

qint64 Msecs(const DateTime& t) {
    // Qt's date axis counts in milliseconds. The cast comes before the multiplication so that the
    // product is worked out in 64 bits.
    return static_cast<qint64>(t.ToTimeT()) * 1000;
}

QString Short(const Money& m) {
    return QString::fromStdString(history::ShortISK(m.ToDouble()));
}

// The unit an axis counts in: the largest of ISK, thousands, millions,
// billions that keeps the biggest value at 1 or more.
struct AxisUnit {
    double divisor;
    const char* title;
};
// Goes by the size alone, so a loss gets the same unit as an equal gain: 2,500,000 and -2,500,000
// both give millions and are drawn as 2.5 and -2.5. Anything under 1000, zero included, gets
// divisor 1, so callers can divide by it without a check.
AxisUnit UnitFor(double largest) {
    const double a = std::fabs(largest);
    if (a >= 1e9) return {1e9, "ISK (billions)"};
    if (a >= 1e6) return {1e6, "ISK (millions)"};
    if (a >= 1e3) return {1e3, "ISK (thousands)"};
    return {1, "ISK"};
}

// A chart view that reports the pointer's place in the chart's values.
class PointerChartView : public QChartView {
public:
    using QChartView::QChartView;
    // Optional; while it is unset the view behaves as a plain QChartView.
    std::function<void(QPointF value)> onPointer;

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        QChartView::mouseMoveEvent(event);
        // Mapping a position to values needs a series to take the axes from, so a chart without
        // one reports nothing.
        if (!onPointer || !chart() || chart()->series().isEmpty()) return;
        const QPointF at = chart()->mapToValue(event->position(), chart()->series().first());
        // Places over the title, the legend or the axis labels are left out, as they would map to
        // values beyond the axes.
        if (chart()->plotArea().contains(event->position())) onPointer(at);
    }
};

// The chart is returned without an owner; the callers hand it to a view with setChart, which takes
// it over.
QChart* PlainChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    QFont titleFont = chart->titleFont();
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    // the window's own colour around a plain plot, as native controls look
    chart->setBackgroundRoundness(0);
    chart->setBackgroundBrush(QApplication::palette().window());
    chart->setDropShadowEnabled(false);
    chart->setPlotAreaBackgroundBrush(QApplication::palette().base());
    chart->setPlotAreaBackgroundVisible(true);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignTop);
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

QDateTimeAxis* TimeAxis(const history::Range& range, qint64 from, qint64 to) {
    auto* axis = new QDateTimeAxis;
    // A range without a number of days has no limit and counts as long. 90 days still get day
    // labels, 91 get month labels.
    const bool long_ = !range.days || *range.days > 90;
    axis->setFormat(long_ ? "MMM yyyy" : "d MMM");
    axis->setTickCount(long_ ? 5 : 6);
    axis->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    return axis;
}

QValueAxis* MoneyAxis(const AxisUnit& unit, double low, double high) {
    auto* axis = new QValueAxis;
    axis->setTitleText(unit.title);
    // An axis needs some height: when all values are 0 the range becomes 0 to 1.
    if (low == high) high = low + 1;
    axis->setRange(low, high);
    // Has to follow setRange, since it widens the range just set to round numbers and picks the
    // ticks to match.
    axis->applyNiceNumbers();
    axis->setLabelFormat("%.3g");
    return axis;
}

} // namespace

// Order matters towards the end: both boxes are filled and the range is chosen before their
// signals are connected, so none of that sets off a Reload. The single call at the end then draws
// the charts for the first time.
frmHistory::frmHistory(QWidget* parent, db::Connection& con, std::function<DateTime()> now)
    : QDialog(parent), con_(con), now_(std::move(now)) {
    setObjectName("frmHistory");
    setWindowTitle("History");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(9, 9, 9, 9);
    auto* choices = new QHBoxLayout;
    auto* ownerLabel = new QLabel("&Owner:", this);
    cboOwner_ = new QComboBox(this);
    cboOwner_->setObjectName("cboOwner");
    cboOwner_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ownerLabel->setBuddy(cboOwner_);
    auto* rangeLabel = new QLabel("&Range:", this);
    cboRange_ = new QComboBox(this);
    cboRange_->setObjectName("cboRange");
    rangeLabel->setBuddy(cboRange_);
    auto* savePng = new QPushButton("&Save as PNG...", this);
    savePng->setObjectName("btnSavePng");
    savePng->setAutoDefault(false);
    choices->addWidget(ownerLabel);
    choices->addWidget(cboOwner_);
    choices->addSpacing(12);
    choices->addWidget(rangeLabel);
    choices->addWidget(cboRange_);
    choices->addStretch(1);
    choices->addWidget(savePng);
    outer->addLayout(choices);

    chartsArea_ = new QWidget(this);
    chartsArea_->setObjectName("chartsArea");
    auto* chartsLayout = new QVBoxLayout(chartsArea_);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->setSpacing(4);
    auto* wealthView = new PointerChartView(chartsArea_);
    // The x value is a time in milliseconds, which is what DescribeWealthAt expects; the height of
    // the pointer is not used. The profit chart needs no such view, as its bar sets report
    // hovering themselves.
    wealthView->onPointer = [this](QPointF at) { ShowPointerText(DescribeWealthAt(at.x())); };
    chtWealth_ = wealthView;
    chtWealth_->setObjectName("chtWealth");
    chtProfit_ = new QChartView(chartsArea_);
    chtProfit_->setObjectName("chtProfit");
    for (QChartView* view : {chtWealth_, chtProfit_}) {
        view->setRenderHint(QPainter::Antialiasing);
        // Without tracking, move events would arrive only while a mouse button is held down.
        view->setMouseTracking(true);
        view->setMinimumHeight(150);
        chartsLayout->addWidget(view, 1);
    }
    // The totals belong to chartsArea_ and so appear in the saved picture; the pointer line below
    // is a child of the dialog and does not.
    lblTotals_ = new QLabel(chartsArea_);
    lblTotals_->setObjectName("lblTotals");
    chartsLayout->addWidget(lblTotals_);
    outer->addWidget(chartsArea_, 1);

    lblPointer_ = new QLabel(this);
    lblPointer_->setObjectName("lblPointer");
    lblPointer_->setText("Point at the charts to see their values.");
    lblPointer_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(lblPointer_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    // "Everyone" takes index 0, which puts owners_[i] at index i + 1. Reload relies on this shift,
    // so another fixed entry here would have to be counted there too.
    cboOwner_->addItem("Everyone");
    owners_ = history::KnownOwners(con_);
    for (const history::Owner& owner : owners_)
        cboOwner_->addItem(QString::fromStdString(history::ScopeName({owner})));
    for (const history::Range& range : history::StandardRanges())
        cboRange_->addItem(QString::fromStdString(range.Label()));
    cboRange_->setCurrentIndex(1); // 30 days

    connect(cboOwner_, &QComboBox::currentIndexChanged, this, &frmHistory::Reload);
    connect(cboRange_, &QComboBox::currentIndexChanged, this, &frmHistory::Reload);
    connect(savePng, &QPushButton::clicked, this, &frmHistory::AskForPng);

    resize(760, 560);
    Reload();
}

frmHistory::~frmHistory() = default;

// Loads first and draws afterwards, because both build methods read charts_ and take no arguments.
// The owner and range are read from the boxes each time, so the slot needs nothing from the signal
// that called it.
void frmHistory::Reload() {
    history::OwnerScope scope;
    // "Everyone" becomes -1 and leaves scope.owner unset; index 2 becomes 1, the second known
    // owner.
    const int owner = cboOwner_->currentIndex() - 1;
    if (owner >= 0 && owner < static_cast<int>(owners_.size())) scope.owner = owners_[owner];
    const auto& ranges = history::StandardRanges();
    // An empty selection has index -1 and is brought up to 0, so ranges is never indexed below its
    // start.
    const int range = std::clamp(cboRange_->currentIndex(), 0, static_cast<int>(ranges.size()) - 1);
    charts_ = history::LoadHistoryCharts(con_, scope, ranges[range], now_());
    BuildWealthChart();
    BuildProfitChart();
    const history::DayFigures t = charts_.Totals();
    lblTotals_->setText(QString("In this range: sales %1, purchases %2, broker fees %3, "
                                "sales tax %4, profit %5 ISK")
                            .arg(Short(t.sales), Short(t.purchases), Short(t.brokerFees),
                                 Short(t.salesTax), Short(t.profit)));
}

// Works in two passes over the snapshots: the first finds the extremes of all four lines, which
// settle the unit and the axis, and the second fills the series with values divided by that unit.
// All lines share the same two axes, which makes them comparable.
void frmHistory::BuildWealthChart() {
    QChart* chart = PlainChart("Wealth");
    struct Line {
        const char* name;
        QColor color;
        qreal width;
        Money (*value)(const history::WealthPoint&);
    };
    const Line lines[] = {
        {"Total", kTotal, 2.5, [](const history::WealthPoint& p) { return p.Total(); }},
        {"Wallet", kWallet, 1.5, [](const history::WealthPoint& p) { return p.wallet; }},
        {"Assets", kAssets, 1.5, [](const history::WealthPoint& p) { return p.assets; }},
        {"Orders", kOrders, 1.5, [](const history::WealthPoint& p) { return p.orders; }},
    };
    // Starting both at 0 keeps the zero line on the axis: values between 5 and 8 million give an
    // axis from 0 to at least 8, so a small change does not look like a steep one.
    double high = 0, low = 0;
    for (const auto& p : charts_.wealth) {
        for (const Line& line : lines) {
            high = std::max(high, line.value(p).ToDouble());
            low = std::min(low, line.value(p).ToDouble());
        }
    }
    // The larger distance from zero decides: with a high of 3 million and a low of -2 billion the
    // unit is billions.
    const AxisUnit unit = UnitFor(std::max(high, -low));
    const DateTime now = now_();
    const std::optional<DateTime> start = history::RangeStart(charts_.range, now);
    // A range without a start begins at the first snapshot. If there is none either, the axis
    // shows the last day, so that it still has some width.
    qint64 from = start ? Msecs(*start) : Msecs(now.AddDays(-1));
    if (!start && !charts_.wealth.empty()) from = Msecs(charts_.wealth.front().hour);
    qint64 to = Msecs(now);
    // Keeps the last snapshot on the axis even when its time lies after now.
    if (!charts_.wealth.empty()) to = std::max(to, Msecs(charts_.wealth.back().hour));
    QDateTimeAxis* x = TimeAxis(charts_.range, from, to);
    QValueAxis* y = MoneyAxis(unit, low / unit.divisor, high / unit.divisor);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (const Line& line : lines) {
        auto* series = new QLineSeries;
        series->setName(line.name);
        QPen pen(line.color);
        pen.setWidthF(line.width);
        series->setPen(pen);
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(charts_.wealth.size()));
        for (const auto& p : charts_.wealth)
            points.append(QPointF(static_cast<qreal>(Msecs(p.hour)),
                                  line.value(p).ToDouble() / unit.divisor));
        // Hands over all points in one step, so the series announces one change instead of one for
        // each point.
        series->replace(points);
        chart->addSeries(series);
        // An axis can be attached only when both it and the series are already in the chart, hence
        // addAxis and addSeries come first.
        series->attachAxis(x);
        series->attachAxis(y);
    }
    if (charts_.wealth.empty())
        chart->setTitle("Wealth: no snapshots in this range yet (one is taken after each update)");
    // setChart passes the new chart to the view but gives the previous one back to the caller, who
    // has to delete it. Its series and axes go with it. It is deleted after the exchange, when the
    // view no longer uses it.
    QChart* old = chtWealth_->chart();
    chtWealth_->setChart(chart);
    delete old;
}

// Gains and losses are two bar sets so that each can have its colour. Both get one value for each
// entry in charts_.days, with 0 in the set that does not apply, so an index means the same entry
// in both.
void frmHistory::BuildProfitChart() {
    QChart* chart = PlainChart(charts_.monthly ? "Monthly trading profit" : "Daily trading profit");
    auto* gains = new QBarSet("Profit");
    gains->setColor(kProfit);
    gains->setBorderColor(kProfit);
    auto* losses = new QBarSet("Loss");
    losses->setColor(kLoss);
    losses->setBorderColor(kLoss);
    QStringList categories;
    double high = 0, low = 0;
    for (size_t i = 0; i < charts_.days.size(); ++i) {
        const double v = charts_.days[i].profit.ToDouble();
        high = std::max(high, v);
        low = std::min(low, v);
        // The index serves as the category name because the axis drops repeated names; it is never
        // seen, as this axis is hidden.
        categories << QString::number(i);
    }
    const AxisUnit unit = UnitFor(std::max(high, -low));
    // A second pass, since the divisor is known only after the extremes are. A profit of -3
    // million in a chart of millions adds 0 to gains and -3 to losses; a profit of exactly 0 adds
    // 0 to both and shows no bar.
    for (const auto& d : charts_.days) {
        const double v = d.profit.ToDouble() / unit.divisor;
        *gains << (v > 0 ? v : 0);
        *losses << (v < 0 ? v : 0);
    }
    // Stacked, so that gain and loss use the same place; a plain bar series would set them side by
    // side and leave half of each place empty.
    auto* bars = new QStackedBarSeries;
    bars->setBarWidth(0.8);
    bars->append(gains);
    bars->append(losses);
    chart->addSeries(bars);
    // the bars stand on a hidden axis of days; the dates below run over the same width
    auto* dayAxis = new QBarCategoryAxis;
    dayAxis->append(categories);
    dayAxis->setVisible(false);
    chart->addAxis(dayAxis, Qt::AlignBottom);
    bars->attachAxis(dayAxis);
    QValueAxis* y = MoneyAxis(unit, low / unit.divisor, high / unit.divisor);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(y);
    if (!charts_.days.empty()) {
        const qint64 half = (charts_.monthly ? 15LL : 1LL) * 12 * 3600 * 1000;
        QDateTimeAxis* x = TimeAxis(charts_.range, Msecs(charts_.days.front().day) - half,
                                    Msecs(charts_.days.back().day) + half);
        chart->addAxis(x, Qt::AlignBottom);
        // an empty series carries the date axis
        auto* dates = new QLineSeries;
        chart->addSeries(dates);
        dates->attachAxis(x);
        dates->attachAxis(y);
        // The nameless helper series would otherwise leave an empty entry in the legend. The
        // marker exists only once the series is in the chart.
        chart->legend()->markers(dates).first()->setVisible(false);
    } else {
        chart->setTitle("Daily trading profit: no trades in this range");
    }
    // hovered also fires with on false when the pointer leaves a bar. That is ignored, so the last
    // text stays in the line below the charts.
    auto describe = [this](bool on, int index) {
        if (on) ShowPointerText(DescribeDay(index));
    };
    // These connections end with the bar sets, which are deleted along with their chart at the
    // next rebuild, so they do not pile up.
    connect(gains, &QBarSet::hovered, this, describe);
    connect(losses, &QBarSet::hovered, this, describe);
    QChart* old = chtProfit_->chart();
    chtProfit_->setChart(chart);
    delete old;
}

// Finds the snapshot closest in time by looking at them all: with snapshots at 10:00 and 11:00, a
// pointer at 10:20 gives 10:00. At equal distance the earlier element wins. The test for an empty
// list must stay, as min_element would return end() and the dereference below would be invalid.
QString frmHistory::DescribeWealthAt(double msecs) const {
    if (charts_.wealth.empty()) return {};
    const auto nearest =
        std::min_element(charts_.wealth.begin(), charts_.wealth.end(),
                         [msecs](const history::WealthPoint& a, const history::WealthPoint& b) {
                             return std::fabs(static_cast<double>(Msecs(a.hour)) - msecs) <
                                    std::fabs(static_cast<double>(Msecs(b.hour)) - msecs);
                         });
    const history::WealthPoint& p = *nearest;
    QString text = QString("%1: total %2, wallet %3, assets %4, orders %5 ISK")
                       .arg(QString::fromStdString(p.hour.Format().substr(0, 16)), Short(p.Total()),
                            Short(p.wallet), Short(p.assets), Short(p.orders));
    // Tells the reader that some items are missing from the assets figure; left out when the count
    // is 0.
    if (p.unvaluedTypes > 0)
        text += QString(" (%1 item types without a value)").arg(p.unvaluedTypes);
    return text;
}

QString frmHistory::DescribeDay(int index) const {
    // The index comes from a bar set's signal and is checked before the cast, which would turn a
    // negative one into a huge number.
    if (index < 0 || index >= static_cast<int>(charts_.days.size())) return {};
    const history::DayFigures& d = charts_.days[static_cast<size_t>(index)];
    return QString(
               "%1: profit %2; sales %3, purchases %4, broker fees %5, sales tax %6, net %7 ISK")
        .arg(QString::fromStdString(d.day.Format().substr(0, charts_.monthly ? 7 : 10)),
             Short(d.profit), Short(d.sales), Short(d.purchases), Short(d.brokerFees),
             Short(d.salesTax), Short(d.Net()));
}

// The label keeps the text where it can be read and selected after the tooltip has gone. An empty
// text clears the label and hides the tooltip.
void frmHistory::ShowPointerText(const QString& text) {
    lblPointer_->setText(text);
    QToolTip::showText(QCursor::pos(), text, this);
}

// Renders the widget as it looks now, at its present size, so a larger window gives a larger
// picture. The result is false when the file cannot be written.
bool frmHistory::SaveAsPng(const QString& path) const {
    return chartsArea_->grab().save(path, "PNG");
}

void frmHistory::AskForPng() {
    QString path = QFileDialog::getSaveFileName(this, "Save as PNG", "tarnfetch-history.png",
                                                "PNG images (*.png)");
    // An empty path means the user cancelled, which is no error and gets no message.
    if (path.isEmpty()) return;
    // "march" becomes "march.png", while "march.PNG" is kept, as case does not count.
    if (!path.endsWith(".png", Qt::CaseInsensitive)) path += ".png";
    if (!SaveAsPng(path))
        QMessageBox::warning(this, "Save as PNG",
                             "The picture could not be written to " + path + ".");
}
