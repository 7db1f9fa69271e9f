/*
 * Keeps ESI documents in a database table and decides for each request whether the stored copy is
 * served, renewed or replaced. Get looks the request up by a CRC of its text; a copy still valid
 * is returned without a request, and an expired one lends its ETag to a conditional request. A
 * fresh download is only returned: the caller passes it to Store once it has proved usable. Forget
 * and MarkExpired act on the key that Get put into the answer.
 */
#include "esi/DocumentCache.h"

#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

namespace esi {

namespace {

const std::string& Table() {
    static const std::string table = schema::Table("tXMLCache");
    return table;
}

struct StoredCopy {
    bool found = false;
    std::string url, body, etag, lastModified;
    DateTime until;
};

// Selects by CRC and then compares the full request text, since different requests can share a
// CRC. When no row matches, found stays false and the other fields stay empty.
StoredCopy LoadCopy(db::Connection& con, int32_t key, const std::string& requestText) {
    StoredCopy copy;
    auto rs = con.OpenRecordset("SELECT URL, XMLFile, DateCachedUntil, ETag, LastModified FROM " +
                                Table() + " WHERE CRC = " + std::to_string(key) + ";");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        // a row of another request that shares the CRC is no copy of this one
        if (rs->Field("URL").ToStringOrEmpty() != requestText) continue;
        copy.found = true;
        Variant body = rs->Field("XMLFile");
        copy.body = body.IsNull() ? std::string() : body.TakeText();
        copy.etag = rs->Field("ETag").ToStringOrEmpty();
        copy.lastModified = rs->Field("LastModified").ToStringOrEmpty();
        Variant until = rs->Field("DateCachedUntil");
        // A row without a date gets the zero date, so Get treats it as expired but can still use
        // its ETag.
        copy.until = until.IsNull() ? DateTime() : until.ToDate();
        break;
    }
    rs->Close();
    return copy;
}

DateTime Validity(const Response& r) {
    return cXMLCacheFile::GameDocumentValidity(r.expiresUtc, r.dateUtc);
}

} // namespace

// This text is both the source of the key and the proof that a row belongs to the request. The
// character is part of it, so two characters asking for the same path do not share a copy; the
// token is not, so a new token still finds the old copy.
std::string DocumentCache::RequestText(const CacheRequest& request) const {
    std::string text = "ESI " + client_.URL(request.path);
    if (!request.query.empty()) text += "?" + request.query;
    return text + " character=" + std::to_string(request.characterID);
}

CachedAnswer DocumentCache::Get(const CacheRequest& request, const std::string& token) {
    CachedAnswer answer;
    answer.requestText = RequestText(request);
    answer.key = cXMLCacheFile::RequestKey(answer.requestText);
    answer.queryType = request.queryType;
    StoredCopy copy = LoadCopy(con_, answer.key, answer.requestText);
    // The end itself still counts as valid; within that time neither the token nor the error limit
    // plays a part.
    if (copy.found && copy.until >= platform::Now()) {
        Log().WriteLog(logevent::InfoMsg, "From the cache, valid until " + copy.until.Format() +
                                              ": " + answer.requestText);
        answer.result = Result::Ok;
        answer.source = Source::Stored;
        answer.body = std::move(copy.body);
        answer.etag = copy.etag;
        answer.lastModified = copy.lastModified;
        answer.validUntil = copy.until;
        return answer;
    }

    const std::string query = request.query.empty() ? std::string() : "?" + request.query;
    // Without a copy the ETag is empty and the request goes out unconditionally.
    Response r = client_.Get(request.path + query, token, copy.found ? copy.etag : std::string());
    answer.pages = r.pages;
    if (r.result == Result::NotModified && copy.found) {
        answer.result = Result::Ok;
        answer.source = Source::Renewed;
        answer.body = std::move(copy.body);
        // A 304 need not repeat the caching headers, so the stored values stand in for those it
        // leaves out.
        answer.etag = r.etag.empty() ? copy.etag : r.etag;
        answer.lastModified = r.lastModified.empty() ? copy.lastModified : r.lastModified;
        answer.validUntil = Validity(r);
        // The body is unchanged, so moving the date is enough; this is also why Store has nothing
        // to do for a renewed answer.
        con_.Execute("UPDATE " + Table() +
                     " SET DateCachedUntil = " + SQLDateTime(answer.validUntil, true) +
                     " WHERE CRC = " + std::to_string(answer.key) + ";");
        Log().WriteLog(logevent::InfoMsg, "Not modified, valid again until " +
                                              answer.validUntil.Format() + ": " +
                                              answer.requestText);
        return answer;
    }
    if (r.result == Result::NotModified) r.result = Result::Failed; // 304 to nothing we asked
    answer.result = r.result;
    if (r.result != Result::Ok) {
        // A stop by the user and a refusal for lack of rights are not counted as download
        // failures; a 404, a held-back request and a transport error are.
        if (r.result != Result::Stopped && r.result != Result::Forbidden) CountDownloadFailure();
        return answer;
    }
    answer.source = Source::Downloaded;
    answer.body = std::move(r.body);
    answer.etag = r.etag;
    answer.lastModified = r.lastModified;
    answer.validUntil = Validity(r);
    return answer;
}

// Keeps one row per CRC: the delete also removes a row of another request with the same key, which
// is then downloaded again when next asked for.
void DocumentCache::Store(const CachedAnswer& answer) {
    if (answer.source != Source::Downloaded || !answer.Usable()) return;
    // built one by one and handed to the command: the body is copied once
    record::Columns columns;
    columns.reserve(8);
    columns.push_back({"URL", db::DataType::LongVarWChar, Variant(answer.requestText)});
    columns.push_back({"XMLFile", db::DataType::LongVarWChar, Variant(answer.body)});
    columns.push_back({"DateCachedUntil", db::DataType::Date, Variant(answer.validUntil)});
    columns.push_back({"XMLQueryType", db::DataType::Integer, Variant(answer.queryType)});
    columns.push_back({"ImportFile", db::DataType::TinyInt, Variant(uint8_t{0})});
    columns.push_back({"CRC", db::DataType::Integer, Variant(answer.key)});
    columns.push_back({"ETag", db::DataType::LongVarWChar, Variant(answer.etag)});
    columns.push_back({"LastModified", db::DataType::LongVarWChar, Variant(answer.lastModified)});
    // Delete and insert share one transaction, so the old copy is not given up unless the new one
    // is written.
    db::Transaction tx(con_);
    con_.Execute("DELETE * FROM " + Table() + " WHERE CRC = " + std::to_string(answer.key) + ";");
    db::Command command(con_, record::InsertText(Table(), columns));
    record::AppendParameters(command, std::move(columns));
    command.Execute();
    tx.Commit();
}

// Removes the ETag along with the body, so the next Get downloads the document in full.
void DocumentCache::Forget(int32_t key) {
    con_.Execute("DELETE * FROM " + Table() + " WHERE CRC = " + std::to_string(key) + ";");
}

// One second in the past is enough to fail the validity test in Get. The row keeps its body and
// ETag, so the next Get asks the server again but can be answered with a 304.
void DocumentCache::MarkExpired(int32_t key) {
    con_.Execute("UPDATE " + Table() +
                 " SET DateCachedUntil = " + SQLDateTime(platform::Now().AddSeconds(-1), true) +
                 " WHERE CRC = " + std::to_string(key) + ";");
}

} // namespace esi
