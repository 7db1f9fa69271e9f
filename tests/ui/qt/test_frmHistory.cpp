// The History window on the offscreen platform over a real database: the
// charts draw the stored snapshots and the day's figures of the chosen owner
// and range, the pointer texts name them, and Save as PNG writes the picture.
#include "history/WealthHistory.h"
#include "platform/Database.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"
#include "ui/qt/frmHistory.h"

#include <QAbstractAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int64_t kIlsa = 91830001, kCorp = 98123456;

// Fills a database with ten snapshots, one trade pair and a fee, then opens the window on it with
// the clock fixed at kNow. The helpers pick an entry in a combo box and read the resulting charts
// back in ISK.
class HistoryWindow : public testing::Test {
protected:
    HistoryWindow() : tdb_(ctx_.Dir()) {
        Exec("INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, EVECorpName, "
             "EVECorpID, IsVirtual) VALUES (7001, 'Ilsa Tarn', 91830001, "
             "'Tarn Mercantile Exchange', 98123456, 0);");
        // Ilsa's snapshots run from 2026-12-16 00:30 to 2026-12-25 00:30, half a day before kNow.
        // Her wallet starts at 2 billion and grows by 50 million a day, so the last one holds 2.45
        // billion.
        history::WealthRecorder recorder(Con(), {0, 3});
        const history::Owner ilsa{history::OwnerKind::Character, kIlsa, "Ilsa Tarn", 7001};
        const history::Owner corp{history::OwnerKind::Corporation, kCorp,
                                  "Tarn Mercantile Exchange", 7001};
        // Ilsa over ten days, the corporation once; the first lies outside 7 days
        for (int day = 0; day < 10; ++day)
            recorder.Record(ilsa, {Money::FromWhole(2'000'000'000 + day * 50'000'000LL)},
                            kNow.AddDays(day - 9.5));
        // Seven wallet divisions of 1 million each give the corporation 7 million in total.
        recorder.Record(corp, std::vector<Money>(7, Money::FromWhole(1'000'000)), kNow);
        // 10 bought at 100 on the 20th, sold at 150 on the 22nd with a fee of 5
        Exec("INSERT INTO qbnav_tWalletTransactions (TransactionDateTime, TransactionID, "
             "Quantity, TypeID, Price, CharacterID, TransactionType, TransactionFor, CharOrCorp, "
             "corpID, WTIgnore) VALUES ('2026-12-20 10:00:00', 1, 10, 34, 100, 91830001, 2, 1, 1, "
             "-1, 0), ('2026-12-22 10:00:00', 2, 10, 34, 150, 91830001, 1, 1, 1, -1, 0);");
        Exec("INSERT INTO qbnav_tWalletJournal (journalDateTime, refID, refIDUnique, refTypeID, "
             "amount, CharOrCorp, characterID, WalletID, corpID) VALUES ('2026-12-22 10:00:00', 1, "
             "'1', 46, -5, 1, 91830001, 1000, -1);");
        // The window is created after the rows are stored. Its clock returns kNow, so that "7
        // days" means 19 to 25 December on whatever day the test runs.
        window_ = std::make_unique<frmHistory>(nullptr, Con(), [] { return kNow; });
    }

    db::Connection& Con() { return tdb_.Con(); }
    void Exec(const std::string& sql) { Con().ExecuteNative(sql); }

    void Choose(const char* combo, const QString& text) {
        auto* box = window_->findChild<QComboBox*>(combo);
        ASSERT_NE(box, nullptr) << combo;
        const int index = box->findText(text);
        // findText returns -1 for an unknown entry. The ASSERT leaves just this helper, so the
        // test goes on with the previous choice but is already marked as failed.
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
    }
    QChart* ChartOf(const char* name) {
        auto* view = window_->findChild<QChartView*>(name);
        return view ? view->chart() : nullptr;
    }
    // The series' points in ISK (the axis counts in the unit of its title).
    static std::vector<double> Values(QChart* chart, const QString& seriesName) {
        std::vector<double> out;
        for (QAbstractSeries* s : chart->series()) {
            auto* line = qobject_cast<QLineSeries*>(s);
            if (!line || line->name() != seriesName) continue;
            // The points are stored scaled to the axis, so 2.45 on an axis in billions is read
            // back as 2,450,000,000.
            const double unit = Unit(chart);
            for (const QPointF& p : line->points())
                out.push_back(p.y() * unit);
        }
        return out;
    }
    // Takes the scale from the wording of the vertical axis title, with 1 when no title names a
    // unit. If the titles are reworded, the words here have to follow.
    static double Unit(QChart* chart) {
        for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
            const QString title = axis->titleText();
            if (title.contains("billions")) return 1e9;
            if (title.contains("millions")) return 1e6;
            if (title.contains("thousands")) return 1e3;
        }
        return 1;
    }

    static inline const DateTime kNow = DateTime::Parse("2026-12-25 12:30:00");
    // The database lives in the context's directory and the window uses its connection, so the
    // window is declared last and destroyed first.
    TestContext ctx_;
    TestDatabase tdb_;
    std::unique_ptr<frmHistory> window_;
};

TEST_F(HistoryWindow, TheWealthLinesAreTheStoredSnapshotsOfTheChosenOwnerAndRange) {
    Choose("cboOwner", "Ilsa Tarn");
    Choose("cboRange", "All");
    std::vector<double> expected;
    // The expected totals come straight from the table, as the sum of the four wealth columns, so
    // the test does not repeat the window's own calculation.
    auto rs = Con().OpenRecordset("SELECT WalletTotal + AssetValue + SellOrderValue + BuyEscrow "
                                  "FROM qbnav_tWealthHistory WHERE CharOrCorp = 1 AND OwnerID = "
                                  "91830001 ORDER BY SnapshotHour;");
    for (; !rs->IsEOF(); rs->MoveNext())
        expected.push_back(rs->Field(0).ToDouble());
    ASSERT_EQ(expected.size(), 10u);
    const std::vector<double> total = Values(ChartOf("chtWealth"), "Total");
    ASSERT_EQ(total.size(), expected.size());
    // One ISK of tolerance covers the rounding from scaling billions down to the axis and back.
    for (size_t i = 0; i < total.size(); ++i)
        EXPECT_NEAR(total[i], expected[i], 1) << i;
    EXPECT_EQ(Values(ChartOf("chtWealth"), "Wallet"), total) << "Ilsa owns only her wallet";

    // seven calendar days up to today leave out the three oldest
    Choose("cboRange", "7 days");
    EXPECT_EQ(Values(ChartOf("chtWealth"), "Total").size(), 7u);
    // everyone adds the corporation's 7 million to Ilsa's last snapshot
    Choose("cboOwner", "Everyone");
    const std::vector<double> everyone = Values(ChartOf("chtWealth"), "Total");
    ASSERT_FALSE(everyone.empty());
    // The corporation has a single snapshot, taken at kNow, so it is the last point that must hold
    // both: 2.45 billion + 7 million = 2.457 billion.
    EXPECT_NEAR(everyone.back(), expected.back() + 7e6, 1);
}

TEST_F(HistoryWindow, TheBarsAreEachDaysProfitAndThePointerNamesTheFigures) {
    Choose("cboOwner", "Ilsa Tarn");
    Choose("cboRange", "7 days");
    QChart* chart = ChartOf("chtProfit");
    ASSERT_NE(chart, nullptr);
    QStackedBarSeries* bars = nullptr;
    // The chart may hold other kinds of series, so the bars are found by type and not by position.
    for (QAbstractSeries* s : chart->series())
        if (auto* b = qobject_cast<QStackedBarSeries*>(s)) bars = b;
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->barSets().size(), 2);
    QBarSet* profit = bars->barSets()[0];
    QBarSet* loss = bars->barSets()[1];
    ASSERT_EQ(profit->count(), 7); // 19 to 25 December, one bar a day
    const double unit = Unit(chart);
    for (int i = 0; i < 7; ++i) {
        // Profit and loss are separate bar sets, and their sum is the day's figure whichever of
        // them carries it.
        const double value = (profit->at(i) + loss->at(i)) * unit;
        // the 22nd: 10 sold at 50 over the average buy price, less the fee
        EXPECT_NEAR(value, i == 3 ? 495 : 0, 1e-6) << i;
    }
    // Net is sales less purchases and fees, 1500 - 5 = 1495, shown shortened as 1.5 k.
    EXPECT_EQ(window_->DescribeDay(3).toStdString(),
              "2026-12-22: profit 495; sales 1.5 k, purchases 0, broker fees 5, sales tax 0, net "
              "1.5 k ISK");
    const auto& last = window_->Charts().wealth.back();
    // The chart's time axis counts in milliseconds, hence the factor 1000. The pointer is placed
    // one minute past the last snapshot and must still name that snapshot. The text says 00:00
    // although it was recorded at 00:30, because snapshots are kept by the hour.
    EXPECT_EQ(window_->DescribeWealthAt(static_cast<double>(last.hour.ToTimeT()) * 1000 + 60000)
                  .toStdString(),
              "2026-12-25 00:00: total 2.45 bn, wallet 2.45 bn, assets 0, orders 0 ISK");
}

TEST_F(HistoryWindow, SaveAsPngWritesBothChartsAsOnePicture) {
    // A fixed window size gives the height check below something definite to rely on.
    window_->resize(700, 500);
    const std::string path = (ctx_.Dir() / "history.png").string();
    ASSERT_TRUE(window_->SaveAsPng(QString::fromStdString(path)));
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.height(), 300);
    // not one flat colour: the lines and bars are drawn
    std::set<QRgb> colours;
    // Every third pixel in both directions is enough to tell a drawn chart from an empty one, and
    // is much quicker than reading them all.
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
    // A path in a directory that does not exist must be reported as a failure to the caller.
    EXPECT_FALSE(
        window_->SaveAsPng(QString::fromStdString((ctx_.Dir() / "no/such/x.png").string())));
}

} // namespace
