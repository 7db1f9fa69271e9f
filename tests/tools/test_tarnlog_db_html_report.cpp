// End to end: tarnlog-db report --html on a database the test fills, the
// file opened the way a user sees it (headless Chromium takes a picture of
// it) and its figures compared with what the stored rows add up to.
#include "history/WealthHistory.h"
#include "platform/Database.h"
#include "platform/DateTime.h"
#include "platform/Hooks.h"

#include "support/ChildProcess.h"
#include "support/FileText.h"
#include "support/TempDir.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The SQL texts below spell this ID out, so a change here has to be made there too.
constexpr int64_t kIlsa = 91830001;

// An RGB picture read from the binary PPM that ImageMagick writes.
struct Picture {
    int width = 0, height = 0;
    // Three bytes per pixel in the order red, green, blue, row after row from the top.
    std::vector<unsigned char> rgb;
    bool Near(int x, int y, int r, int g, int b, int tolerance) const {
        // In a picture 940 wide, pixel (2, 1) starts at (1 * 940 + 2) * 3 = 2826. There is no
        // bounds check, so callers must keep x and y inside the picture.
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        // The bytes are promoted to int before the subtraction, so a difference below zero does
        // not wrap around.
        return std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
               std::abs(rgb[i + 2] - b) <= tolerance;
    }
    // The rows that hold at least one pixel near the colour.
    std::vector<int> RowsWith(int r, int g, int b, int tolerance, int fromX = 0,
                              int toX = -1) const {
        // Rows are collected from the top down and each at most once: front() is the highest row
        // on the page, back() the lowest, and size() says how much height the colour covers. toX
        // is exclusive, and a negative one means the full width.
        std::vector<int> rows;
        for (int y = 0; y < height; ++y)
            for (int x = fromX; x < (toX < 0 ? width : toX); ++x)
                if (Near(x, y, r, g, b, tolerance)) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
};

Picture ReadPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more, as >> does,
    // could swallow pixel bytes that happen to look like whitespace.
    in.get();
    // A maximum of 255 means one byte per sample, which the size below relies on. A file that
    // cannot be opened ends here too, because magic stays empty.
    if (magic != "P6" || maxValue != 255) return {};
    p.rgb.resize(static_cast<size_t>(p.width) * p.height * 3);
    in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
    // A file that is too short gives an empty picture, so the width check in the test fails
    // instead of half-read pixels being judged.
    return in ? p : Picture{};
}

// Fills a database with twenty days of wallet snapshots, trades and journal entries for one
// character. con_ stays open next to the tool's runs, and the tests use it to compute from the
// same rows what the page should show.
class HtmlReport : public ::testing::Test {
protected:
    HtmlReport() {
        fs::create_directories(dir_ / "run");
        ini_ = (dir_ / "Tarnlog.ini").string();
        // A loopback address keeps any call to the key service on this machine.
        WriteFileText(ini_, "[EVEApi]\nEVEApiBaseURL=http://127.0.0.1:9\n");
        EXPECT_EQ(Tool({"init"}).status, 0);
        con_.Open(db::ConnectionStringForFile((dir_ / "data" / "Tarnlog" / "Tarnlog.db").string()));
        Exec("INSERT INTO qbnav_tEVEChar (EVEuserID, EVECharName, EVEcharID, EVECorpName, "
             "EVECorpID, IsVirtual) VALUES (7001, 'Ilsa Tarn', 91830001, 'Tarn Mercantile "
             "Exchange', 98123456, 0);");
        Exec("INSERT INTO invTypes (typeID, typeName) VALUES (34, 'Tritanium'), (35, "
             "'Pyerite'), (36, 'Mexallon');");
        // One reading of the clock serves all rows, so their distances stay exact however long the
        // inserts take.
        const DateTime now = platform::SystemNow();
        history::WealthRecorder recorder(con_, {0, 3});
        const history::Owner ilsa{history::OwnerKind::Character, kIlsa, "Ilsa Tarn", 7001};
        // twenty days of a growing wallet, one snapshot every six hours
        for (int i = 80; i >= 1; --i)
            recorder.Record(ilsa, {Money::FromWhole(900'000'000LL + (80 - i) * 4'000'000LL)},
                            now.AddDays(-i / 4.0));
        // each day buys and sells, some days at a loss, with fees and tax
        for (int day = 1; day <= 20; ++day) {
            const std::string when = now.AddDays(-day).Format();
            // Spreads the days over the three types: day 1 gives 35, day 2 gives 36, day 3 gives
            // 34.
            const int type = 34 + day % 3;
            // Buys at 10.0 on every day keep the average cost at 10 for each type.
            Trade(when, type, 1000, 10.0, 2);
            // The 800 units sold cost 8,000. At 14.0 they bring 11,200, a gain of 3,200. Days 4,
            // 8, 12, 16 and 20 sell at 8.0 for 6,400 and lose 1,600, before fees and tax.
            Trade(when, type, 800, day % 4 == 0 ? 8.0 : 14.0, 1);
            // The fee grows with the day, from 25.50 to 510.00, and is stored as a negative
            // amount, like the tax below.
            Journal(when, 46, -25.5 * day);
            Journal(when, 54, -110.0);
        }
    }

    void Exec(const std::string& sql) { con_.Execute(sql); }
    // A direction of 1 is a sale and 2 a purchase. The time goes into the statement unescaped,
    // which suits the formatted dates passed here.
    void Trade(const std::string& when, int type, int quantity, double price, int direction) {
        Exec("INSERT INTO qbnav_tWalletTransactions (TransactionDateTime, TransactionID, Quantity, "
             "TypeID, Price, CharacterID, TransactionType, TransactionFor, CharOrCorp, corpID, "
             "WTIgnore) VALUES ('" +
             when + "', " + std::to_string(++nextID_) + ", " + std::to_string(quantity) + ", " +
             std::to_string(type) + ", " + std::to_string(price) + ", 91830001, " +
             std::to_string(direction) + ", 1, 1, -1, 0);");
    }
    void Journal(const std::string& when, int refType, double amount) {
        // One number fills refID and refIDUnique. The counter is shared with Trade, so no ID is
        // used twice within a test.
        const std::string ref = std::to_string(++nextID_);
        Exec("INSERT INTO qbnav_tWalletJournal (journalDateTime, refID, refIDUnique, refTypeID, "
             "amount, CharOrCorp, characterID, WalletID, corpID) VALUES ('" +
             when + "', " + ref + ", '" + ref + "', " + std::to_string(refType) + ", " +
             std::to_string(amount) + ", 1, 91830001, 1000, -1);");
    }
    double Sql(const std::string& sql) {
        auto rs = con_.OpenRecordset(sql);
        // Reads the first column of the first row, so the query has to return at least one row.
        return rs->Field(0).ToDouble();
    }

    ProgramResult Tool(std::vector<std::string> args) {
        args.insert(args.begin(), "--config=" + ini_);
        args.insert(args.begin(), ChildProcess::BinPath("tarnlog-db"));
        // The fixed locale keeps the output independent of the machine that runs the test.
        return RunToEnd(args,
                        {{"XDG_DATA_HOME", (dir_ / "data").string()},
                         {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                         {"LC_ALL", "C.UTF-8"}},
                        dir_ / "out");
    }

    // Headless Chromium with a profile of its own: a screenshot, or the DOM.
    ProgramResult Chromium(const std::string& what, const fs::path& page) {
        // The window size is also the size of the picture, which the chart test checks and on
        // which its column ranges depend. Each kind of run has a profile folder of its own, so the
        // second does not meet what the first left behind.
        std::vector<std::string> args = {"/usr/bin/chromium",
                                         "--headless",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--hide-scrollbars",
                                         "--user-data-dir=" + (dir_ / ("profile-" + what)).string(),
                                         "--window-size=940,1400"};
        // the sandbox needs user namespaces that root is refused
        if (::geteuid() == 0) args.push_back("--no-sandbox");
        // "dom" prints the page's elements to standard output after the browser has parsed them.
        // Any other word writes shot.png.
        args.push_back(what == "dom" ? "--dump-dom"
                                     : "--screenshot=" + (dir_ / "shot.png").string());
        args.push_back("file://" + page.string());
        // HOME lies in the test folder, so the browser leaves nothing in the real one.
        return RunToEnd(args, {{"HOME", dir_.Str()}}, dir_ / ("chromium-" + what), 90000);
    }

    // Declared before con_ and so destroyed after it: the connection is closed before the folder
    // goes.
    TempDir dir_;
    TestContext ctx_;
    std::string ini_;
    db::Connection con_;
    int64_t nextID_ = 100;
};

// The number in the cell of that id ("1,234.50").
double CellNumber(const std::string& html, const std::string& id) {
    std::smatch m;
    // The pattern wants the number to fill the start of the cell right up to the next tag, as in
    // id="total-sales">200,000.00<.
    const std::regex cell("id=\"" + id + "\">(-?[0-9,]+\\.[0-9]+)<");
    // No expected figure comes near this value, so a missing cell fails the comparison instead of
    // stopping the test with an exception.
    if (!std::regex_search(html, m, cell)) return -1e300;
    std::string digits = m[1];
    std::erase(digits, ',');
    return std::stod(digits);
}

TEST_F(HtmlReport, TheFileHoldsTheFiguresTheStoredRowsAddUpTo) {
    const fs::path page = dir_ / "report.html";
    // The sums below have no date limit, so the report's default span has to take in all twenty
    // days.
    const ProgramResult r = Tool({"report", "--html=" + page.string(), "--character=Ilsa Tarn"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "HTML report: " + page.string() + "\n");
    const std::string html = ReadFileText(page);

    // Ends in AND, so each query only has to add its own condition.
    const std::string own = " FROM qbnav_tWalletTransactions WHERE CharacterID = 91830001 AND ";
    // Fifteen days at 14.0 and five at 8.0: 800 x (210 + 40) = 200,000.
    EXPECT_NEAR(CellNumber(html, "total-sales"),
                Sql("SELECT SUM(Quantity * Price)" + own + "TransactionType = 1;"), 0.005);
    EXPECT_NEAR(CellNumber(html, "total-purchases"),
                Sql("SELECT SUM(Quantity * Price)" + own + "TransactionType = 2;"), 0.005);
    // The journal stores fees as negative amounts and the page shows them as positive ones, hence
    // the minus: 25.5 x 210 = 5,355. The tax comes to 20 x 110 = 2,200.
    EXPECT_NEAR(CellNumber(html, "total-broker-fees"),
                -Sql("SELECT SUM(amount) FROM qbnav_tWalletJournal WHERE refTypeID = 46;"), 0.005);
    EXPECT_NEAR(CellNumber(html, "total-sales-tax"),
                -Sql("SELECT SUM(amount) FROM qbnav_tWalletJournal WHERE refTypeID = 54;"), 0.005);
    // The last snapshot is the one from six hours ago: 900 million plus 79 x 4 million = 1,216
    // million.
    EXPECT_NEAR(CellNumber(html, "wealth-last"),
                Sql("SELECT WalletTotal FROM qbnav_tWealthHistory ORDER BY SnapshotHour DESC "
                    "LIMIT 1;"),
                0.005);
    // the top item by revenue, with its cost at the average buy price
    const double topRevenue = Sql("SELECT MAX(r) FROM (SELECT SUM(Quantity * Price) AS r" + own +
                                  "TransactionType = 1 GROUP BY TypeID);");
    std::smatch m;
    // Only the revenue of the first row is compared, not its name: types 35 and 36 tie at 68,800,
    // since each has five days at 11,200 and two at 6,400, so either may come first. ASSERT is
    // needed because the capture is read next.
    ASSERT_TRUE(std::regex_search(
        html, m,
        std::regex("<tr data-type=\"[0-9]+\"><td>1</td><td>[A-Za-z]+</td><td class=\"n\">"
                   "[0-9]+</td><td class=\"n\">([0-9,.]+)</td>")));
    std::string revenue = m[1];
    std::erase(revenue, ',');
    EXPECT_NEAR(std::stod(revenue), topRevenue, 0.005);
    // self-contained: no outside resource, no script
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
    EXPECT_EQ(html.find("url("), std::string::npos);
}

TEST_F(HtmlReport, ChromiumShowsBothChartsWithTheirAxesLabelsAndData) {
    const fs::path page = dir_ / "report.html";
    // Thirty days hold all the stored rows with room to spare.
    ASSERT_EQ(Tool({"report", "--html=" + page.string(), "--days=30"}).status, 0);
    ASSERT_TRUE(fs::exists("/usr/bin/chromium")) << "scripts/install-deps installs chromium";

    const ProgramResult dom = Chromium("dom", page);
    ASSERT_EQ(dom.status, 0) << dom.err;
    // the browser built the charts' elements: axis labels in ISK and dates
    EXPECT_NE(dom.out.find("<svg id=\"wealth-chart\""), std::string::npos);
    EXPECT_NE(dom.out.find("<svg id=\"profit-chart\""), std::string::npos);
    // The wallet runs from 900 million to 1.216 billion, so labels in m and in bn are both valid.
    EXPECT_TRUE(std::regex_search(dom.out, std::regex("class=\"ylabel\">[0-9.]+ (m|bn)</text>")));
    EXPECT_TRUE(
        std::regex_search(dom.out, std::regex("class=\"xlabel\">20[0-9]{2}-[0-9]{2}-[0-9]{2}<")));

    const ProgramResult shot = Chromium("shot", page);
    ASSERT_EQ(shot.status, 0) << shot.err;
    // A depth of 8 gives the one-byte samples that ReadPpm accepts.
    const ProgramResult ppm = RunToEnd({"/usr/bin/convert", (dir_ / "shot.png").string(), "-depth",
                                        "8", (dir_ / "shot.ppm").string()},
                                       {}, dir_ / "convert");
    ASSERT_EQ(ppm.status, 0) << ppm.err;
    const Picture p = ReadPpm(dir_ / "shot.ppm");
    ASSERT_EQ(p.width, 940);
    ASSERT_EQ(p.height, 1400);

    // Packs each sampled colour into one int. The step of 7 pixels keeps the set quick to fill and
    // still crosses the whole page.
    std::set<int> colours;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3 * 7)
        colours.insert(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]);
    EXPECT_GT(colours.size(), 50u) << "the page is not blank";

    // the total line (blue) lies above the profit bars (green, and red for the loss days)
    const std::vector<int> line = p.RowsWith(0x1f, 0x4e, 0x9c, 12, 80);
    const std::vector<int> gains = p.RowsWith(0x2e, 0x8b, 0x57, 6, 80);
    const std::vector<int> losses = p.RowsWith(0xc0, 0x39, 0x2b, 6, 80);
    // A steadily growing wallet climbs through the height of the chart. A flat or missing line
    // would cover only a few rows.
    ASSERT_GT(line.size(), 30u) << "the wealth line is drawn over many rows";
    ASSERT_GT(gains.size(), 20u);
    ASSERT_GT(losses.size(), 5u);
    // Rows count downwards, so the smaller number is higher on the page: the top of the line must
    // be above the lowest green row.
    EXPECT_LT(line.front(), gains.back());
    // the axes (grey lines) and their labels (dark text) left of the plots
    const std::vector<int> axis = p.RowsWith(0x80, 0x80, 0x80, 0x30, 92, 100);
    // Columns 30 to 84 lie left of that strip, where the value labels stand.
    const std::vector<int> labels = p.RowsWith(0x33, 0x33, 0x33, 40, 30, 85);
    EXPECT_GT(axis.size(), 300u) << "both vertical axes";
    EXPECT_GT(labels.size(), 60u) << "value labels beside both axes";
}

TEST_F(HtmlReport, TheHtmlOptionNeedsAFileAndGoesWithoutCsv) {
    // An empty file name and the mix with --csv are both faults of the command line, so the usage
    // text is expected with status 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"report", "--html="},
          std::vector<std::string>{"report", "--html=x.html", "--csv"}}) {
        const ProgramResult r = Tool(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("Usage: tarnlog-db report"), std::string::npos);
    }
    // Here the command line is fine and only the folder is missing, so the status is merely
    // required to be a failure.
    const ProgramResult r =
        Tool({"report", "--html=" + (dir_ / "no" / "such" / "r.html").string()});
    EXPECT_NE(r.status, 0);
    // The tool must not create the missing folders on its way to failing.
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

} // namespace
