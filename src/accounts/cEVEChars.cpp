#include "accounts/cEVEChars.h"

#include "accounts/AccountSupport.h"
#include "accounts/cEVEAPIKey.h"
#include "api/ApiCodes.h"
#include "api/VCodeMask.h"
#include "api/cXMLCacheFile.h"
#include "api/modEVEAPIUtil.h"
#include "platform/xml/Document.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/cAppLog.h"
#include "shell/cApplication.h"

#include <vector>

namespace {

const char* const kAccountStatusPath = "/account/AccountStatus.xml.aspx";
const char* const kCharBalancePath = "/char/AccountBalance.xml.aspx";
const char* const kCorpBalancePath = "/corp/AccountBalance.xml.aspx";

constexpr int32_t kQueryCharBalance = querytype::kCharBalance,
                  kQueryCorpBalance = querytype::kCorpBalance,
                  kQueryAccountStatus = querytype::kAccountStatus;
// the personal wallet and the corporation's seven divisions (accountKey)
constexpr int32_t kPersonalWallet = 1000, kFirstCorpWallet = 1000, kLastCorpWallet = 1006;

struct ListedCharacter {
    int32_t charID = 0;
    std::string name, corpName;
    int32_t corpID = 0;
};

} // namespace

std::string cEVEChars::APIBaseURL() const {
    return apiBaseURL_ ? *apiBaseURL_ : App().EVEApiBaseURL();
}

bool cEVEChars::GetEVEChars(const std::string& where, const std::string& orderBy) {
    Log().Trace("cEVEChars:GetEVEChars->", where, orderBy);
    chars_.Clear();
    return record::ForEachID(*con_, cEVEChar::TableName(), where, orderBy,
                             "cEVEChars:GetEVEChars->", [this](int32_t id) {
                                 cEVEChar c(*con_);
                                 c.SetID(id);
                                 if (!c.Load(-1)) return false;
                                 std::string key = c.Key();
                                 // a second character with the same game id
                                 // raises 457 here
                                 chars_.Add(std::move(c), key);
                                 return true;
                             });
}

Money cEVEChars::GetWalletBalance(const cEVEAPIKey* key, const cEVEChar* chr, int32_t charOrCorp,
                                  int32_t accountKey) {
    Log().Trace("cEVEChars:GetWalletBalance->", chr ? chr->EVEcharID() : 0, charOrCorp, accountKey);
    if (!chr || chr->IsVirtual() || !key) return Money();
    try {
        return ParseXML(BalanceDocument(*key, *chr, charOrCorp), accountKey);
    } catch (const std::exception& e) {
        Log().LogError("cEVEChars:GetWalletBalance->", e);
        return Money();
    }
}

std::string cEVEChars::BalanceDocument(const cEVEAPIKey& key, const cEVEChar& chr,
                                       int32_t charOrCorp) {
    std::string url = APIBaseURL();
    std::string params;
    int32_t queryType;
    if (charOrCorp == ownerkind::kCorporation) {
        url += kCorpBalancePath;
        params = key.CorpKeyParams();
        queryType = kQueryCorpBalance;
    } else {
        url += kCharBalancePath;
        params = key.CharKeyParams() + "&characterID=" + std::to_string(chr.EVEcharID());
        queryType = kQueryCharBalance;
    }
    cXMLCacheFile cache(*con_, App().Api());
    // whatever the cache holds (fresh, stored, expired or nothing) is read
    cache.GetXML(url, params, queryType);
    return cache.XMLFile();
}

std::optional<Money> cEVEChars::ReadBalance(const cEVEAPIKey* key, const cEVEChar* chr,
                                            int32_t charOrCorp) {
    const std::optional<std::vector<Money>> wallets = ReadWallets(key, chr, charOrCorp);
    if (!wallets) return std::nullopt;
    Money sum;
    for (const Money& wallet : *wallets)
        sum += wallet;
    return sum;
}

std::optional<std::vector<Money>> cEVEChars::ReadWallets(const cEVEAPIKey* key, const cEVEChar* chr,
                                                         int32_t charOrCorp) {
    static const char* const kTrace = "cEVEChars:ReadBalance->";
    Log().Trace(kTrace, chr ? chr->EVEcharID() : 0, charOrCorp);
    if (!chr || chr->IsVirtual() || !key) return std::nullopt;
    try {
        xml::Document doc;
        if (!doc.LoadXML(BalanceDocument(*key, *chr, charOrCorp))) return std::nullopt;
        const xml::Node rowset = doc.SelectSingleNode("//eveapi/result/rowset");
        if (!rowset) return std::nullopt;
        const int32_t first =
            charOrCorp == ownerkind::kCorporation ? kFirstCorpWallet : kPersonalWallet;
        const int32_t last =
            charOrCorp == ownerkind::kCorporation ? kLastCorpWallet : kPersonalWallet;
        // each wallet once, in any order; a missing one leaves no complete sum
        std::vector<std::optional<Money>> wallets(static_cast<size_t>(last - first + 1));
        for (const xml::Node& row : rowset.ChildNodes()) {
            std::optional<int64_t> rowKey =
                accounts::LeadingNumber(GetXMLAttributeValue(row, "accountKey"));
            if (!rowKey || *rowKey < first || *rowKey > last) continue;
            std::optional<Money>& wallet = wallets[static_cast<size_t>(*rowKey - first)];
            if (!wallet) wallet = Money::Parse(GetXMLAttributeValue(row, "balance"));
        }
        std::vector<Money> balances;
        for (const std::optional<Money>& wallet : wallets) {
            if (!wallet) return std::nullopt;
            balances.push_back(*wallet);
        }
        return balances;
    } catch (const std::exception& e) {
        Log().LogError(kTrace, e);
        return std::nullopt;
    }
}

Money cEVEChars::ParseXML(const std::string& xmlText, int32_t accountKey) {
    Log().Trace("cEVEChars:ParseXML->", xmlText, accountKey);
    try {
        xml::Document doc;
        if (!doc.LoadXML(xmlText)) return Money();
        xml::Node rowset = doc.SelectSingleNode("//eveapi/result/rowset");
        if (!rowset || !rowset.HasChildNodes()) return Money();
        for (const xml::Node& row : rowset.ChildNodes()) {
            std::optional<int64_t> rowKey =
                accounts::LeadingNumber(GetXMLAttributeValue(row, "accountKey"));
            if (rowKey && *rowKey == accountKey)
                return Money::Parse(GetXMLAttributeValue(row, "balance"));
        }
    } catch (const std::exception& e) {
        Log().LogError("cEVEChars:ParseXML->", e);
    }
    return Money();
}

bool GetCharsAsXML(db::Connection& con, const ApiSettings& settings, int32_t KeyID,
                   const std::string& VCode, std::string& charsXML) {
    static constexpr const char* kCharsTrace = "cEVEAPICore:GetCharsAsXML->";
    const std::string params = "keyID=" + std::to_string(KeyID) + "&vCode=" + VCode;
    Log().Trace(kCharsTrace, KeyID, std::string(kVCodeMask));
    try {
        cXMLCacheFile cache(con, settings);
        const bool ok = cache.GetXML(settings.eveApiBaseURL + "/account/Characters.xml.aspx",
                                     params, querytype::kCharacterList);
        charsXML = cache.XMLFile();
        return ok;
    } catch (const std::exception& e) {
        Log().LogError(kCharsTrace, e);
        return false;
    }
}

CharacterListResult cEVEChars::RefreshCharacters(const cEVEAPIKey& key) {
    Log().Trace("cEVEChars:RefreshCharacters->", key.keyIDChar());
    CharacterListResult result;
    try {
        std::string charsXML;
        if (!GetCharsAsXML(App().DBCon, App().Api(), key.keyIDChar(), key.vCodeChar(), charsXML)) {
            // the transport has logged and shown why
            result.problem =
                "no character list from the game API for key " + std::to_string(key.keyIDChar());
            return result;
        }
        return ImportCharacterList(key, charsXML);
    } catch (const std::exception& e) {
        Log().LogError("cEVEChars:RefreshCharacters->", e);
        result.problem = "the character list of key " + std::to_string(key.keyIDChar()) +
                         " could not be fetched: " + RuntimeError::From(e).Description();
        return result;
    }
}

CharacterListResult cEVEChars::ImportCharacterList(const cEVEAPIKey& key, const std::string& xml) {
    static const std::string kTrace = "cEVEChars:ImportCharacterList->";
    Log().Trace(kTrace.c_str(), key.keyIDChar());
    CharacterListResult result;
    const std::string what = "the character list of key " + std::to_string(key.keyIDChar());
    auto fail = [&](const std::string& why) {
        accounts::FailImport(result, kTrace, what, why);
        return result;
    };

    xml::Document doc;
    std::string why;
    xml::Node rowset = accounts::ResultRowset(doc, xml, why);
    if (!rowset) return fail(why);

    std::vector<ListedCharacter> listed;
    for (const xml::Node& row : rowset.ChildNodes()) {
        ++result.rows;
        ListedCharacter c;
        std::optional<int32_t> id = accounts::WholeInt32(GetXMLAttributeValue(row, "characterID"));
        c.name = TrimBlanks(GetXMLAttributeValue(row, "name"));
        if (!id || *id <= 0 || c.name.empty()) {
            ++result.skipped;
            Log().WriteLog(logevent::XMLError,
                           kTrace + what + ": row " + std::to_string(result.rows) +
                               " without a usable characterID and name: " + row.Xml());
            continue;
        }
        c.charID = *id;
        c.corpName = TrimBlanks(GetXMLAttributeValue(row, "corporationName"));
        // no corporation id reads 0; one beyond 32 bits is no id to store
        const std::string corpText = TrimBlanks(GetXMLAttributeValue(row, "corporationID"));
        const std::optional<int32_t> corpID = accounts::WholeInt32(corpText);
        if (!corpText.empty() && !corpID) {
            ++result.skipped;
            Log().WriteLog(logevent::XMLError, kTrace + what + ": row " +
                                                   std::to_string(result.rows) +
                                                   " without a usable corporationID: " + row.Xml());
            continue;
        }
        c.corpID = corpID.value_or(0);
        listed.push_back(std::move(c));
    }

    const std::string table = cEVEChar::TableName();
    try {
        db::Transaction tx(*con_);
        int32_t firstRowID = 0;
        std::string newDefault;
        for (const ListedCharacter& c : listed) {
            int32_t rowID = 0;
            auto rs = con_->OpenRecordset("SELECT ID FROM " + table +
                                          " WHERE EVEcharID = " + std::to_string(c.charID) +
                                          " AND (IsVirtual IS NULL OR IsVirtual = 0);");
            if (!rs->IsEOF()) rowID = rs->Field("ID").ToLong();
            rs->Close();
            record::Columns columns = {
                {"EVEuserID", db::DataType::Integer, Variant(key.EVEuserID())},
                {"EVECharName", db::DataType::BSTR, Variant(c.name)},
                {"EVEcharID", db::DataType::Integer, Variant(c.charID)},
                {"EVECorpName", db::DataType::BSTR, Variant(c.corpName)},
                {"EVECorpID", db::DataType::Integer, Variant(c.corpID)},
            };
            const bool insert = rowID == 0;
            if (insert) {
                columns.push_back({"DefaultChar", db::DataType::TinyInt, Variant(uint8_t{0})});
                columns.push_back({"IsVirtual", db::DataType::TinyInt, Variant(uint8_t{0})});
            }
            if (!record::Save(*con_, table, insert, columns, rowID, kTrace))
                return fail("could not be stored (see the log)");
            ++(insert ? result.inserted : result.updated);
            if (!firstRowID) firstRowID = rowID;
        }

        if (firstRowID) {
            auto rs = con_->OpenRecordset("SELECT COUNT(ID) AS RecCount FROM " + table +
                                          " WHERE EVEuserID = " + std::to_string(key.EVEuserID()) +
                                          " AND DefaultChar <> 0;");
            const bool hasDefault = rs->Field("RecCount").ToLong() > 0;
            rs->Close();
            if (!hasDefault) {
                cEVEChar first(*con_);
                first.SetID(firstRowID);
                first.SetEVEuserID(key.EVEuserID());
                first.SetDefaultChar(1);
                const record::Columns flag = {
                    {"DefaultChar", db::DataType::TinyInt, Variant(uint8_t{1})}};
                if (!record::Save(*con_, table, false, flag, firstRowID, kTrace))
                    return fail("could not be stored (see the log)");
                newDefault = listed.front().name;
            }
        }
        tx.Commit();
        result.newDefaultChar = newDefault;
    } catch (const std::exception& e) {
        record::LogFailure(*con_, kTrace, e, logevent::DBGetError);
        return fail("could not be stored: " + RuntimeError::From(e).Description());
    }
    result.ok = true;
    return result;
}

bool cEVEChars::GetAccountStatus(const cEVEAPIKey& key, const cEVEChar& chr, AccountStatus& out) {
    Log().Trace("cEVEChars:GetAccountStatus->", chr.EVEcharID());
    if (chr.IsVirtual()) return false;
    try {
        cXMLCacheFile cache(*con_, App().Api());
        if (!cache.GetXML(APIBaseURL() + kAccountStatusPath, key.CharKeyParams(),
                          kQueryAccountStatus))
            return false;
        const std::string& doc = cache.XMLFile();
        AccountStatus status;
        status.paidUntilText = GetXMLNodeValue("//eveapi/result/paidUntil", doc);
        status.createDateText = GetXMLNodeValue("//eveapi/result/createDate", doc);
        if (!DateTime::TryParse(status.paidUntilText, status.paidUntil)) return false;
        DateTime::TryParse(status.createDateText, status.createDate);
        status.logonCount =
            accounts::WholeInt32(GetXMLNodeValue("//eveapi/result/logonCount", doc)).value_or(0);
        status.logonMinutes =
            accounts::WholeInt32(GetXMLNodeValue("//eveapi/result/logonMinutes", doc)).value_or(0);
        out = status;
        return true;
    } catch (const std::exception& e) {
        Log().LogError("cEVEChars:GetAccountStatus->", e);
        return false;
    }
}
