/*
 * Checks the corporation member list in qbnav_tCorpMemberList: reading one member, importing a
 * tracking answer, looking up names and deleting by owner. The fixture inserts rows directly, so
 * tests can plant nulls and padded texts, and it builds the character on whose behalf an import
 * runs. Imports go through cEVEMembers, and the stored result is read back through
 * cEVEMember::Load. Import times come from the platform clock, which a test can replace.
 */
#include "AccountsFixture.h"

#include "accounts/cEVEChar.h"
#include "accounts/cEVEMember.h"
#include "accounts/cEVEMembers.h"
#include "platform/Hooks.h"

#include <fstream>
#include <sstream>

namespace {

class Members : public AccountsTest {
protected:
    // The clock is set outside the fixture object and would outlive the test. The destructor
    // resets it even when a failed ASSERT ended the test early.
    ~Members() override { platform::SetClock({}); }

    void AddMember(int32_t id, const std::string& name, const std::string& roles,
                   const std::string& dateImported) {
        // roles and dateImported are pasted in as SQL, so callers can pass NULL but must quote a
        // date themselves. The name is quoted here and must hold no apostrophe. The corporation
        // name is padded so that trimming can be seen.
        Con().Execute("INSERT INTO qbnav_tCorpMemberList (characterID, characterName, corpID, "
                      "corpName, EVEUserID, EVECharacterID, roles, grantableRoles, DateImported) "
                      "VALUES (" +
                      std::to_string(id) + ", '" + name + "', 98123456, ' Tarn Mercantile ', " +
                      "7001, 91830001, " + roles + ", 0, " + dateImported + ");");
    }

    static std::string TrackingAnswer() {
        std::ifstream in(std::string(TARNFETCH_FIXTURES) + "/sandbox/corp/MemberTracking.xml");
        std::stringstream ss;
        ss << in.rdbuf();
        return "<?xml version='1.0'?><eveapi version='2'><currentTime>2012-10-05 15:00:00"
               "</currentTime><result>" +
               ss.str() + "</result><cachedUntil>2012-10-05 21:00:00</cachedUntil></eveapi>";
    }

    cEVEChar Importer() {
        cEVEChar c(Con());
        c.SetEVEuserID(7001);
        c.SetEVEcharID(91830001);
        c.SetEVECorpID(98123456);
        c.SetEVECorpName("Tarn Mercantile Exchange");
        return c;
    }
};

TEST_F(Members, LoadReadsEveryColumnTrimmingTexts) {
    AddMember(91830002, "  Beren Coldwater ", "2048", "'2012-10-05 17:22:15'");
    cEVEMember m(Con());
    ASSERT_TRUE(m.Load(91830002));
    EXPECT_EQ(m.characterName, "Beren Coldwater");
    EXPECT_EQ(m.corpName, "Tarn Mercantile");
    EXPECT_EQ(m.corpID, 98123456);
    EXPECT_EQ(m.EVEUserID, 7001);
    EXPECT_EQ(m.EVECharacterID, 91830001);
    EXPECT_EQ(m.roles, 2048);
    EXPECT_EQ(m.DateImported, DateTime::FromParts(2012, 10, 5, 17, 22, 15));
    EXPECT_TRUE(m.MemberExistByCharacterID(91830002));
    EXPECT_FALSE(m.MemberExistByCharacterID(1));
}

TEST_F(Members, NullRulesOfTheColumnByColumnLoad) {
    AddMember(1, "No Roles", "NULL", "'2012-10-05 17:22:15'");
    AddMember(2, "Never Imported", "1", "NULL");
    cEVEMember noRoles(Con());
    // Null roles raise error 94 and stop the load there, so after a false return the object may be
    // partly filled.
    EXPECT_FALSE(noRoles.Load(1));
    EXPECT_EQ(noRoles.characterName, "No Roles"); // read although the load failed
    EXPECT_EQ(noRoles.corpID, 98123456);
    auto errors = Messages(1001);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("cEVEMember:LoadDetail->94, ", 0), 0u) << errors[0];

    cEVEMember noDate(Con());
    // A null import date is allowed and becomes a default DateTime.
    ASSERT_TRUE(noDate.Load(2));
    EXPECT_EQ(noDate.DateImported, DateTime());

    cEVEMembers members(Con(), "");
    EXPECT_EQ(members.GetCharacterNameByID(2), "Never Imported");
    // A member that fails to load and one that does not exist both give an empty name.
    EXPECT_EQ(members.GetCharacterNameByID(1), "");
    EXPECT_EQ(members.GetCharacterNameByID(404), "");
}

TEST_F(Members, TrackingListInsertsNewMembersAndUpdatesKnownOnes) {
    AddMember(91830002, "Beren Old Name", "0", "NULL");
    const DateTime now = DateTime::FromParts(2012, 10, 5, 18, 0, 0);
    // The clock stands at 18:00 while the answer says 15:00, so the DateImported check tells the
    // two sources apart.
    platform::SetClock([now] { return now; });
    cEVEMembers members(Con(), "");
    MemberListResult r = members.ImportMemberList(Importer(), TrackingAnswer());
    ASSERT_TRUE(r.ok) << r.problem;
    EXPECT_EQ(r.inserted, 1);
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(Count("qbnav_tCorpMemberList"), 2);

    cEVEMember m(Con());
    ASSERT_TRUE(m.Load(91830002));
    EXPECT_EQ(m.characterName, "Beren Coldwater");
    EXPECT_EQ(m.corpName, "Tarn Mercantile Exchange");
    EXPECT_EQ(m.roles, 2048);
    EXPECT_EQ(m.DateImported, now);
    EXPECT_EQ(members.GetCharacterNameByID(91830001), "Ilsa Tarn");

    // a list that does not parse changes nothing
    r = members.ImportMemberList(Importer(), "<eveapi><result>");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.problem.find("does not parse"), std::string::npos) << r.problem;
    EXPECT_EQ(Count("qbnav_tCorpMemberList"), 2);
}

TEST_F(Members, DeletesByCorporationImportingCharacterAndAccount) {
    AddMember(1, "A", "0", "NULL");
    AddMember(2, "B", "0", "NULL");
    // AddMember gives its rows the same owner values, so member 2 gets its own to let each delete
    // pick one row.
    Con().Execute("UPDATE qbnav_tCorpMemberList SET corpID = 5, EVECharacterID = 6, "
                  "EVEUserID = 7 WHERE characterID = 2;");
    cEVEMembers members(Con(), "");
    ASSERT_TRUE(members.DeleteByCorpID(5));
    EXPECT_EQ(Count("qbnav_tCorpMemberList"), 1);
    // Member 2 is already gone. Matching no row still counts as success.
    ASSERT_TRUE(members.DeleteByEVECharacterID(6));
    EXPECT_EQ(Count("qbnav_tCorpMemberList"), 1);
    ASSERT_TRUE(members.DeleteByEVEUserID(7001));
    EXPECT_EQ(Count("qbnav_tCorpMemberList"), 0);
}

} // namespace
