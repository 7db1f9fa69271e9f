/*
 * Feeds XML answers to cEVEChars::ImportCharacterList and checks both the returned counts and the
 * rows left in qbnav_tEVEChar. The fixture supplies a key for account 7001 and reads the table
 * back as comparable rows, while Answer wraps a result body in the surrounding document. Tests
 * seed the table where needed, import, compare the rows and, for bad input, look at the logged
 * messages. The cases cover new characters, refreshed ones, documents that are refused whole and
 * single rows that are skipped.
 */
#include "AccountsFixture.h"

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChars.h"

#include <fstream>
#include <sstream>

namespace {

// The game's answer around a result element, as the sandbox serves it.
std::string Answer(const std::string& result) {
    // The result text goes in unescaped, so it must be well-formed XML if the document is to
    // parse.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eveapi version=\"2\">\n"
           "  <currentTime>2012-10-05 15:00:00</currentTime>\n  <result>" +
           result + "</result>\n  <cachedUntil>2012-10-05 16:00:00</cachedUntil>\n</eveapi>\n";
}

std::string FixtureCharacters() {
    std::ifstream in(std::string(TARNFETCH_FIXTURES) + "/sandbox/account/Characters.xml");
    std::stringstream ss;
    ss << in.rdbuf();
    return Answer(ss.str());
}

class CharacterList : public AccountsTest {
protected:
    // Con() is usable here because the base fixture is constructed before key. Stored rows take
    // their EVEuserID from this key, and problem texts quote its number 1234567.
    CharacterList() : key(Con()) {
        key.SetEVEuserID(7001);
        key.SetkeyIDChar(1234567);
    }

    struct Row {
        int32_t id, user, charID;
        std::string name;
        int defaultChar;
        // Member-wise equality lets EXPECT_EQ compare the whole table, so an unexpected extra row
        // fails a test just as a wrong value does.
        bool operator==(const Row&) const = default;
    };
    std::vector<Row> Rows() {
        std::vector<Row> out;
        // Without the sort the row order would not be fixed and the vector comparisons could fail
        // on equal contents.
        auto rs = Con().OpenRecordset(
            "SELECT ID, EVEuserID, EVEcharID, EVECharName, DefaultChar FROM qbnav_tEVEChar "
            "ORDER BY ID;");
        for (; !rs->IsEOF(); rs->MoveNext())
            out.push_back({rs->Field("ID").ToLong(), rs->Field("EVEuserID").ToLong(),
                           rs->Field("EVEcharID").ToLong(), rs->Field("EVECharName").ToString(),
                           rs->Field("DefaultChar").ToLong()});
        return out;
    }

    cEVEAPIKey key;
};

TEST_F(CharacterList, NewAccountGetsItsCharactersWithTheFirstAsDefault) {
    cEVEChars chars(Con(), "");
    CharacterListResult r = chars.ImportCharacterList(key, FixtureCharacters());
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.rows, 2);
    EXPECT_EQ(r.inserted, 2);
    // The account had no characters, so the first one stored becomes its default and is reported
    // by name.
    EXPECT_EQ(r.newDefaultChar, "Ilsa Tarn");
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 7001, 91830001, "Ilsa Tarn", 1},
                                        {2, 7001, 91830002, "Beren Coldwater", 0}}));
    auto corp = Con().OpenRecordset("SELECT EVECorpName, EVECorpID, IsVirtual FROM qbnav_tEVEChar "
                                    "WHERE ID = 2;");
    EXPECT_EQ(corp->Field("EVECorpName").ToString(), "Tarn Mercantile Exchange");
    EXPECT_EQ(corp->Field("EVECorpID").ToLong(), 98123456);
    EXPECT_EQ(corp->Field("IsVirtual").ToLong(), 0);
}

TEST_F(CharacterList, RefreshUpdatesStoredCharactersAndKeepsTheirDefault) {
    AddChar(7001, 91830002, "Beren Old Name", 1);
    Con().Execute("UPDATE qbnav_tEVEChar SET SLAccounting = 4;");
    // The group shares 91830001 with Ilsa Tarn in the list. The import must not take it for her:
    // she gets the new row 3, and the group in row 2 keeps its name.
    int32_t group = AddChar(7001, 91830001, "Group with a real id", 0, "1");
    cEVEChars chars(Con(), "");
    CharacterListResult r = chars.ImportCharacterList(key, FixtureCharacters());
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.inserted, 1);
    EXPECT_EQ(r.updated, 1);
    // Row 1 is already the account's default, so no new one is chosen and the name stays empty.
    EXPECT_EQ(r.newDefaultChar, "");
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 7001, 91830002, "Beren Coldwater", 1},
                                        {group, 7001, 91830001, "Group with a real id", 0},
                                        {3, 7001, 91830001, "Ilsa Tarn", 0}}));
    // columns the list does not carry stay as they were
    auto skill = Con().OpenRecordset("SELECT SLAccounting FROM qbnav_tEVEChar WHERE ID = 1;");
    EXPECT_EQ(skill->Field("SLAccounting").ToLong(), 4);

    // the same list again changes nothing
    r = chars.ImportCharacterList(key, FixtureCharacters());
    // Both characters now match stored rows and count as updated although no value differs.
    EXPECT_EQ(r.updated, 2);
    EXPECT_EQ(Count("qbnav_tEVEChar"), 3);
}

TEST_F(CharacterList, BadListsChangeNoRowAndSayWhy) {
    AddChar(7001, 91830002, "Beren Old Name", 0);
    const auto before = Rows();
    struct Case {
        const char* what;
        std::string xml;
        const char* problem;
    };
    for (const auto& [what, xml, problem] : {
             Case{"not XML", "<eveapi><result><rowset>", "does not parse"},
             Case{"empty answer", "", "does not parse"},
             Case{"error answer",
                  "<eveapi version='2'><error code='203'>Authentication failure.</error></eveapi>",
                  "is an error answer (error 203: Authentication failure.)"},
             Case{"no rowset", Answer("<paidUntil>2012-11-04 15:00:00</paidUntil>"),
                  "holds no rowset"},
         }) {
        cEVEChars chars(Con(), "");
        CharacterListResult r = chars.ImportCharacterList(key, xml);
        EXPECT_FALSE(r.ok) << what;
        // The trailing space ends the key number, so a longer number beginning with 1234567 would
        // not match.
        EXPECT_NE(r.problem.find("the character list of key 1234567 "), std::string::npos)
            << r.problem;
        EXPECT_NE(r.problem.find(problem), std::string::npos) << what << ": " << r.problem;
        EXPECT_EQ(Rows(), before) << what;
    }
    auto xmlErrors = Messages(201);
    ASSERT_EQ(xmlErrors.size(), 4u);
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(xmlErrors[0].rfind("cEVEChars:ImportCharacterList->the character list", 0), 0u);
}

TEST_F(CharacterList, RowsWithoutIdOrNameAreSkippedAndTheRestStored) {
    cEVEChars chars(Con(), "");
    // Four rows fail for different reasons: an empty id, an empty name, an id of 99999999999 above
    // the 32-bit limit of 2147483647, and a corporation id of 4294967297, which is 2^32 + 1 and
    // would turn into 1 if cut to 32 bits.
    CharacterListResult r = chars.ImportCharacterList(
        key,
        Answer("<rowset name='characters'>"
               "<row name='No Id' characterID='' corporationName='X' corporationID='1'/>"
               "<row name='' characterID='91830005' corporationName='X' corporationID='1'/>"
               "<row name='Too Big' characterID='99999999999' corporationID='1'/>"
               "<row name='Big Corp' characterID='91830007' corporationID='4294967297'/>"
               "<row name='Good' characterID='91830006' corporationName='X' corporationID='1'/>"
               "</rowset>"));
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.rows, 5);
    EXPECT_EQ(r.skipped, 4);
    EXPECT_EQ(r.inserted, 1);
    // Good is fifth in the list but the first to be stored, so it gets ID 1 and the default flag.
    EXPECT_EQ(Rows(), (std::vector<Row>{{1, 7001, 91830006, "Good", 1}}));
    EXPECT_EQ(Messages(201).size(), 4u);
}

} // namespace
