/*
 * Fills the member table from two sources and deletes from it by corporation, importing character
 * or account. The XML path downloads a document and parses its rows; the ESI path gets a list of
 * ids and looks up their names. Both reduce their input to a vector of ListedMember and hand it to
 * StoreMembers, which writes it in one transaction. Outcome and row counts travel back in one
 * result object that is passed along by reference. Imports only add or update rows: members
 * missing from a newer list stay until one of the deletes removes them.
 */
#include "accounts/cEVEMembers.h"

#include "esi/Mapping.h"
#include "esi/Session.h"

#include "accounts/AccountSupport.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "accounts/cEVEMember.h"
#include "api/ApiCodes.h"
#include "api/cXMLCacheFile.h"
#include "api/modEVEAPIUtil.h"
#include "platform/Hooks.h"
#include "platform/xml/Document.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

#include <vector>

namespace {

const char* const kMemberTrackingPath = "/corp/MemberTracking.xml.aspx";
constexpr int32_t kQueryMemberTracking = querytype::kMemberTracking;

} // namespace

// Only the presence of the override counts, so one that is set to an empty string still wins over
// the configured URL.
std::string cEVEMembers::APIBaseURL() const {
    return apiBaseURL_ ? *apiBaseURL_ : App().EVEApiBaseURL();
}

std::string cEVEMembers::GetCharacterNameByID(int32_t characterID) {
    Log().Trace("cEVEMembers:GetCharacterNameByID->", characterID);
    cEVEMember member(*con_);
    // Load needs all nine columns, so a member whose name is stored but whose corpID is Null also
    // gives an empty name. An id of -1 means the id already held, which is 0 in this new object.
    if (!member.Load(characterID)) return "";
    return member.characterName;
}

MemberListResult cEVEMembers::ImportMemberTracking(const cEVEAPIKey& key, const cEVEChar& chr) {
    Log().Trace("cEVEMembers:ImportMemberTracking->", key.keyIDCorp(), chr.EVECorpID());
    MemberListResult result;
    try {
        cXMLCacheFile cache(*con_, App().Api());
        if (!cache.GetXML(APIBaseURL() + kMemberTrackingPath, key.CorpKeyParams(),
                          kQueryMemberTracking)) {
            result.problem = "no member tracking list from the game API for corporation key " +
                             std::to_string(key.keyIDCorp());
            return result;
        }
        return ImportMemberList(chr, cache.XMLFile());
    } catch (const std::exception& e) {
        Log().LogError("cEVEMembers:ImportMemberTracking->", e);
        result.problem = "the member tracking list of corporation key " +
                         std::to_string(key.keyIDCorp()) +
                         " could not be fetched: " + RuntimeError::From(e).Description();
        return result;
    }
}

MemberListResult cEVEMembers::ImportMemberList(const cEVEChar& chr, const std::string& xml) {
    static const std::string kTrace = "cEVEMembers:ImportMemberList->";
    Log().Trace(kTrace.c_str(), chr.EVECorpID());
    MemberListResult result;
    const std::string what = "the member tracking list of " + chr.EVECorpName() + " (" +
                             std::to_string(chr.EVECorpID()) + ")";
    // Captures result by reference, so the counts gathered before the failure are still in the
    // copy it returns.
    auto fail = [&](const std::string& why) {
        accounts::FailImport(result, kTrace, what, why);
        return result;
    };

    try {
        xml::Document doc;
        std::string why;
        xml::Node rowset = accounts::ResultRowset(doc, xml, why);
        if (!rowset) return fail(why);

        std::vector<ListedMember> listed;
        for (const xml::Node& row : rowset.ChildNodes()) {
            // Counted before the id check, so the row number in the log starts at 1 and skipped
            // rows are included. With ids 7, 0 and 9 the log names row 2, and the result has rows
            // 3 and skipped 1.
            ++result.rows;
            std::optional<int32_t> id =
                accounts::WholeInt32(GetXMLAttributeValue(row, "characterID"));
            if (!id || *id <= 0) {
                ++result.skipped;
                Log().WriteLog(logevent::XMLError,
                               kTrace + what + ": row " + std::to_string(result.rows) +
                                   " without a usable characterID: " + row.Xml());
                continue;
            }
            ListedMember m;
            m.characterID = *id;
            m.name = TrimBlanks(GetXMLAttributeValue(row, "name"));
            // the table holds 32 bits of each mask; wider masks are not kept
            m.roles = accounts::WholeInt32(GetXMLAttributeValue(row, "roles")).value_or(0);
            // A mask that gives no number becomes 0 and the member is still listed, whereas a row
            // without a positive characterID is dropped.
            m.grantableRoles =
                accounts::WholeInt32(GetXMLAttributeValue(row, "grantableRoles")).value_or(0);
            listed.push_back(std::move(m));
        }

        // Storing starts only after the whole list has been parsed, so a document that cannot be
        // read leaves the table untouched. A list without rows passes through here and counts as a
        // success.
        if (!StoreMembers(chr, listed, result)) return fail("could not be stored (see the log)");
    } catch (const std::exception& e) {
        record::LogFailure(*con_, kTrace, e, logevent::DBGetError);
        return fail("could not be stored: " + RuntimeError::From(e).Description());
    }
    result.ok = true;
    return result;
}

bool cEVEMembers::StoreMembers(const cEVEChar& chr, const std::vector<ListedMember>& listed,
                               MemberListResult& result) {
    static const std::string kTrace = "cEVEMembers:ImportMemberList->";
    const std::string table = cEVEMember::TableName();
    const std::string updateText = "UPDATE " + table + " SET " + "characterName = ?, " +
                                   "corpID = ?, " + "corpName = ?, " + "EVEUserID = ?, " +
                                   "EVECharacterID = ?, " + "roles = ?, " + "grantableRoles = ?, " +
                                   "DateImported = ? " + "WHERE characterID = ?;";
    const std::string insertText = "INSERT INTO " + table +
                                   " (characterID, characterName, corpID, corpName, EVEUserID, "
                                   "EVECharacterID, roles, grantableRoles, DateImported) " +
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);";
    // Covers the whole list: the early return below leaves without Commit, which discards the
    // members already written in this call.
    db::Transaction tx(*con_);
    cEVEMember probe(*con_);
    for (const ListedMember& m : listed) {
        // The parameters are bound by position, so this order must match the SET list of
        // updateText and the columns of insertText after characterID. The id goes last for the
        // UPDATE, where it fills the WHERE clause, and first for the INSERT.
        record::Columns values = {
            {"characterName", db::DataType::BSTR, Variant(m.name)},
            {"corpID", db::DataType::Integer, Variant(chr.EVECorpID())},
            {"corpName", db::DataType::BSTR, Variant(chr.EVECorpName())},
            {"EVEUserID", db::DataType::Integer, Variant(chr.EVEuserID())},
            {"EVECharacterID", db::DataType::Integer, Variant(chr.EVEcharID())},
            {"roles", db::DataType::Integer, Variant(m.roles)},
            {"grantableRoles", db::DataType::Integer, Variant(m.grantableRoles)},
            {"DateImported", db::DataType::Date, Variant(platform::Now())},
        };
        const record::Column id{"characterID", db::DataType::Integer, Variant(m.characterID)};
        // The probe shares the connection of the transaction and sees rows written earlier in this
        // loop. An id listed twice is therefore inserted once and then updated, giving inserted 1
        // and updated 1.
        const bool exists = probe.MemberExistByCharacterID(m.characterID);
        bool stored;
        if (exists) {
            values.push_back(id);
            stored =
                record::RunCommand(*con_, updateText, values, logevent::DBUpdateRecord, kTrace);
        } else {
            values.insert(values.begin(), id);
            stored = record::RunCommand(*con_, insertText, values, logevent::DBNewRecord, kTrace);
        }
        if (!stored) return false;
        ++(exists ? result.updated : result.inserted);
        StatusMsg("Processed member #" + accounts::GroupedCount(result.inserted + result.updated));
    }
    tx.Commit();
    return true;
}

MemberListResult cEVEMembers::ImportMembersESI(esi::Session& session, const cEVEChar& chr) {
    static const std::string kTrace = "cEVEMembers:ImportMembersESI->";
    MemberListResult result;
    const std::string what =
        "the member list of " + chr.EVECorpName() + " (" + std::to_string(chr.EVECorpID()) + ")";
    const std::optional<std::string> token = session.Token(chr.EVEcharID());
    if (!token) {
        result.problem = what + ": no access token";
        return result;
    }
    try {
        const esi::CacheRequest request{"/corporations/" + std::to_string(chr.EVECorpID()) +
                                            "/members",
                                        "", chr.EVEcharID(), esi::kMembers};
        const esi::CachedAnswer answer = session.Cache().Get(request, *token);
        // Tested before the general Usable check so that a refusal gets its own message, logged
        // through LogOnce.
        if (answer.result == esi::Result::Forbidden) {
            session.LogOnce(chr.EVECharName() + ": ESI refused " + what +
                            ": the login lacks its scope");
            result.problem = what + ": refused";
            return result;
        }
        if (!answer.Usable()) {
            result.problem = what + " could not be fetched";
            return result;
        }
        // An answer that was not just downloaded writes nothing and leaves the counters untouched,
        // so ok here does not mean that rows were stored.
        if (answer.source != esi::Source::Downloaded) {
            result.ok = true; // stored when it came
            return result;
        }
        const std::optional<std::vector<int64_t>> ids = esi::Members(answer.body);
        if (!ids) {
            accounts::FailImport(result, kTrace, what, "the answer is no list of ids");
            return result;
        }
        // Has to run before the loop, which takes each name from the session. The set removes
        // duplicate ids from the lookup, but the loop still goes through the list as it came.
        session.ResolveNames(std::set<int64_t>(ids->begin(), ids->end()));
        std::vector<ListedMember> listed;
        for (int64_t id : *ids) {
            ++result.rows;
            // The ids arrive as 64-bit numbers but the table key is an int32_t. 2147483647 is
            // still accepted, while 2147483648 is skipped because the cast below could not
            // represent it.
            if (id <= 0 || id > INT32_MAX) {
                ++result.skipped;
                continue;
            }
            // The role masks keep their default of 0, and an update writes that 0 over whatever
            // masks the row had.
            ListedMember m;
            m.characterID = static_cast<int32_t>(id);
            m.name = session.Name(id);
            listed.push_back(std::move(m));
        }
        if (!StoreMembers(chr, listed, result)) {
            accounts::FailImport(result, kTrace, what, "could not be stored (see the log)");
            return result;
        }
        // Comes after the members are committed. If the answer were cached first and storing then
        // failed, the next run could find it in the cache and return at the source check without
        // ever writing the members.
        session.Cache().Store(answer);
    } catch (const std::exception& e) {
        record::LogFailure(*con_, kTrace, e, logevent::DBGetError);
        accounts::FailImport(result, kTrace, what,
                             "could not be stored: " + RuntimeError::From(e).Description());
        return result;
    }
    result.ok = true;
    return result;
}

// The column name is pasted into the statement as text, so callers must pass a fixed column name,
// as the three methods below do.
bool cEVEMembers::DeleteWhere(const std::string& column, int32_t value,
                              const std::string& traceName) {
    Log().Trace(traceName.c_str(), value);
    return record::DeleteWhere(*con_,
                               "DELETE * FROM " + cEVEMember::TableName() + " WHERE " + column +
                                   " = " + std::to_string(value) + ";",
                               std::to_string(value), traceName);
}

bool cEVEMembers::DeleteByCorpID(int32_t corpID) {
    return DeleteWhere("corpID", corpID, "cEVEMembers:DeleteByCorpID->");
}

// Matches the character whose import wrote the row, not the member, whose id is in characterID. An
// update replaces this value: a member imported through character 10 and later through 20 is
// removed by 20 only.
bool cEVEMembers::DeleteByEVECharacterID(int32_t eveCharacterID) {
    return DeleteWhere("EVECharacterID", eveCharacterID, "cEVEMembers:DeleteByEVECharacterID->");
}

bool cEVEMembers::DeleteByEVEUserID(int32_t eveUserID) {
    return DeleteWhere("EVEUserID", eveUserID, "cEVEMembers:DeleteByEVEUserID->");
}
