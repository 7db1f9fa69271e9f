// Reading the two services' answers: the figures as numbers with "." whatever
// the locale, and which sections and types an answer holds.
#include "valuation/PriceAnswer.h"
#include "valuation/cEVECentral.h"
#include "valuation/cEVEMetrics.h"

#include "ValuationFixture.h"

#include <clocale>

namespace {

Money M(const std::string& text) {
    return Money::Parse(text);
}

class PriceParserTest : public ValuationTest {
protected:
    void SetUp() override { StartApplication(std::vector<IniSetting>{}); }
};

// One type with the given sections ("<buy>...</buy>" and so on).
std::string MarketStat(const std::string& types) {
    return "<?xml version=\"1.0\"?><evec_api version=\"2.0\"><marketstat>" + types +
           "</marketstat></evec_api>";
}
std::string Section(const char* name, const char* avg, const char* median) {
    return std::string("<") + name + "><volume>100</volume><avg>" + avg +
           "</avg><max>9</max><min>1</min><stddev>0.5</stddev><median>" + median + "</median></" +
           name + ">";
}

} // namespace

TEST(PriceFigure, IsReadWithAPointWhateverTheLocaleAndRoundedHalfToEven) {
    struct Case {
        const char* text;
        const char* value;
        bool isNumber;
    };
    const Case cases[] = {
        {"12.34567", "12.3457", true},
        {"12.34565", "12.3456", true},
        {"12.34575", "12.3458", true},
        {"0.00005", "0", true},
        {"0.00015", "0.0002", true},
        {" 1 234.5\n", "1234.5", true},
        {"\t5.31\r\n", "5.31", true},
        {"5.31abc", "5.31", true},
        {"1,5", "1", true},
        {"-3.25", "-3.25", true},
        {".5", "0.5", true},
        {"1.5e3", "1500", true},
        {"2.5E-2", "0.025", true},
        {"7e", "7", true},
        {"12.34.56", "12.34", true},
        {"", "0", true},
        {"  ", "0", true},
        {"abc", "0", false},
        {"-", "0", false},
        {"N/A", "0", false},
    };
    // a locale whose decimal separator is a comma changes nothing
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const Case& c : cases) {
        bool isNumber = !c.isNumber;
        EXPECT_EQ(pricefigure::Read(c.text, &isNumber), M(c.value)) << c.text;
        EXPECT_EQ(isNumber, c.isNumber) << c.text;
    }
    if (german) std::setlocale(LC_NUMERIC, "C");
    for (const char* tooLarge : {"1e30", "922337203685477.5808", "99999999999999999999"}) {
        try {
            pricefigure::Read(tooLarge);
            ADD_FAILURE() << tooLarge;
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.Number(), errnum::Overflow) << tooLarge;
        }
    }
}

TEST_F(PriceParserTest, EveCentralTakesEachSectionThatIsThereOrMissing) {
    cEVECentral c;
    // all three sections
    ASSERT_EQ(c.ParseXML(MarketStat("<type id=\"34\">" + Section("buy", "5.31", "5.32") +
                                    Section("sell", "5.52", "5.53") +
                                    Section("all", "5.41", "5.43") + "</type>"),
                         34),
              3);
    EXPECT_EQ(c.BuyAvg, M("5.31"));
    EXPECT_EQ(c.SellMedian, M("5.53"));
    EXPECT_EQ(c.AllMedian, M("5.43"));
    EXPECT_EQ(c.AllVolume, M("100"));
    EXPECT_EQ(c.BuyStdDev, M("0.5"));

    // a missing section reads as 0 and counts; an empty one reads as 0 too
    // (nothing of the type before stays) but does not count, and is not read;
    // a missing figure reads as 0
    ASSERT_EQ(c.ParseXML(MarketStat("<type id=\"34\"><buy/><sell><avg>6</avg></sell></type>"), 34),
              2);
    EXPECT_EQ(c.BuyAvg, Money());
    EXPECT_FALSE(c.BuyRead);
    EXPECT_TRUE(c.SellRead);
    EXPECT_TRUE(c.AllRead);
    EXPECT_EQ(c.SellAvg, M("6"));
    EXPECT_EQ(c.SellMedian, Money());
    EXPECT_EQ(c.AllAvg, Money());
    EXPECT_EQ(c.AllMedian, Money());
}

TEST_F(PriceParserTest, EveCentralFindsTheTypeByNumberOrTakesTheFirst) {
    cEVECentral c;
    const std::string xml =
        MarketStat("<type id=\"35\">" + Section("all", "10.87", "10.89") +
                   "</type><type id=\" 034\">" + Section("all", "5.41", "5.43") +
                   "</type><type id=\"34\">" + Section("all", "9", "9") + "</type>");
    EXPECT_EQ(c.ParseXML(xml, 34), 3);
    EXPECT_EQ(c.AllAvg, M("5.41")); // the first of the two that read as 34
    EXPECT_EQ(c.ParseXML(xml, -1), 3);
    EXPECT_EQ(c.AllAvg, M("10.87"));

    // an answer without the type gives nothing to store
    EXPECT_EQ(c.ParseXML(xml, 36), 0);
    EXPECT_EQ(c.AllAvg, Money());
    EXPECT_EQ(c.BuyMedian, Money());
    // nor does one that is no XML, which leaves the figures alone
    EXPECT_EQ(c.ParseXML(xml, 35), 3);
    EXPECT_EQ(c.ParseXML("<evec_api><marketstat>", 35), 0);
    EXPECT_EQ(c.AllAvg, M("10.87"));
}

TEST_F(PriceParserTest, EveMarketdataPutsItsOnePriceIntoAllFourFigures) {
    cEVEMetrics m;
    const std::string xml = "<eve><price id=\"34\">12.34567</price><price id=\"034\">1</price>"
                            "<price id=\"35\"></price></eve>";
    ASSERT_TRUE(m.ParseXML(xml, 34));
    for (Money figure : {m.BuyAvg, m.BuyMedian, m.SellAvg, m.SellMedian, m.AllAvg(), m.AllMedian()})
        EXPECT_EQ(figure, M("12.3457"));
    EXPECT_TRUE(m.ParseXML(xml, -1));
    // an empty price keeps the figures; a missing type clears them
    EXPECT_FALSE(m.ParseXML(xml, 35));
    EXPECT_EQ(m.BuyAvg, M("12.3457"));
    EXPECT_FALSE(m.ParseXML(xml, 36));
    EXPECT_EQ(m.SellMedian, Money());
    EXPECT_FALSE(m.ParseXML("no xml", 34));
}

TEST_F(PriceParserTest, EveMarketdataHalvesTheSumRoundingTiesToEven) {
    cEVEMetrics m;
    // 0.0625 / 2 = 0.03125 and 0.1875 / 2 = 0.09375 lie exactly between two
    // currency steps
    m.BuyAvg = M("0.0625");
    m.BuyMedian = M("0.1875");
    EXPECT_EQ(m.AllAvg(), M("0.0312"));
    EXPECT_EQ(m.AllMedian(), M("0.0938"));
    m.SellAvg = M("2.5");
    EXPECT_EQ(m.AllAvg(), M("1.2812"));
}
