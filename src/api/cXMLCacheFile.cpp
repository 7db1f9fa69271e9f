#include "api/cXMLCacheFile.h"

#include "api/VCodeMask.h"
#include "api/cEVEAPICore.h"
#include "api/modEVEAPIUtil.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/RecordPattern.h"
#include "shell/RunControl.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

#include <algorithm>
#include <optional>

#include <strings.h>
#include <zlib.h>

namespace {

constexpr const char* kGetXMLTrace = "cXMLCacheFile:GetXML->";
constexpr const char* kLoadTrace = "cXMLCacheFile:Load->";
constexpr const char* kSaveTrace = "cXMLCacheFile:Save->";
constexpr const char* kDeleteTrace = "cXMLCacheFile:Delete->";
constexpr const char* kClearTrace = "cXMLCacheFile:ClearXMLCache->";

const std::string& Table() {
    static const std::string table = schema::Table("tXMLCache");
    return table;
}

bool IsPriceService(int32_t queryType) {
    return queryType >= cXMLCacheFile::kEVECentral &&
           queryType < cXMLCacheFile::kEVECentral + cXMLCacheFile::kPriceServiceCount;
}

// The service's name in the status line.
const char* PriceServiceName(int32_t queryType) {
    switch (queryType) {
    case cXMLCacheFile::kEVECentral:
        return "EVE Central";
    case cXMLCacheFile::kEVEMarketdata:
        return "EVE Marketdata";
    case cXMLCacheFile::kMarketAggregates:
        return "market aggregates";
    default:
        return "ESI market prices";
    }
}

// The first n characters of a UTF-8 text (never half a character).
std::string FirstCharacters(const std::string& text, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count++ == n) return text.substr(0, i);
    }
    return text;
}

DateTime PlainDate(const std::string& text) {
    DateTime when;
    return DateTime::TryParse(text, when) ? when : DateTime();
}

// How long a downloaded or renewed price document stays valid: as long as
// the answer said, else kPriceDocumentHours (to the whole second).
DateTime PriceDocumentValidity(const PriceDownload& download) {
    if (download.validUntil != DateTime()) return download.validUntil;
    return PlainDate(
        platform::Now().AddSeconds(cXMLCacheFile::kPriceDocumentHours * 3600.0).Format());
}

} // namespace

cXMLCacheFile::cXMLCacheFile(db::Connection& con, const ApiSettings& settings)
    : con_(con), settings_(settings) {}

cXMLCacheFile::~cXMLCacheFile() = default;

PriceDownload PriceServiceDownloader::Download(const std::string& url, const std::string& params,
                                               const std::string&) {
    PriceDownload download;
    if (GetXML(url, params, download.text)) download.result = PriceDownload::Result::Downloaded;
    return download;
}

void cXMLCacheFile::SetPriceServiceDownloader(int32_t queryType,
                                              PriceServiceDownloader* downloader) {
    if (IsPriceService(queryType)) priceDownloaders_[queryType - kEVECentral] = downloader;
}

std::string cXMLCacheFile::RequestText(const std::string& url, const std::string& params) {
    return params.empty() ? url : url + "?" + params;
}

int32_t cXMLCacheFile::RequestKey(const std::string& requestText) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(requestText.data()),
                static_cast<uInt>(requestText.size()));
    return static_cast<int32_t>(static_cast<uint32_t>(crc));
}

DateTime cXMLCacheFile::TQTime2SystemTime(const std::string& text) {
    if (text.empty()) return DateTime();
    DateTime serverTime;
    // a text that is no date counts as missing: the copy is fetched again next time
    if (!DateTime::TryParse(text, serverTime)) return DateTime();
    return serverTime.UtcToLocal();
}

DateTime cXMLCacheFile::GameDocumentValidity(const std::string& cachedUntil,
                                             const std::string& currentTime) {
    const DateTime until = TQTime2SystemTime(cachedUntil);
    DateTime serverNow;
    const DateTime localNow = platform::Now();
    const DateTime from =
        DateTime::TryParse(currentTime, serverNow) ? serverNow.UtcToLocal() : localNow;
    // a server clock that runs far ahead cannot freeze a document either
    const DateTime most = std::min(from, localNow).AddSeconds(kMostValidHours * 3600.0);
    return most < until ? most : until;
}

void cXMLCacheFile::SetCachedUntil(const std::string& text) {
    dateCachedUntil_ = xmlQueryType_ < kEVECentral ? TQTime2SystemTime(text) : PlainDate(text);
}

std::string cXMLCacheFile::GetCachedUntilFromXML() const {
    return GetXMLNodeValue("//eveapi/cachedUntil", xmlFile_);
}

void cXMLCacheFile::RaiseCacheState(int32_t state) {
    if (CacheState) CacheState(state);
}

long cXMLCacheFile::CountRows(int32_t key) {
    auto rs = con_.OpenRecordset("SELECT COUNT(CRC) AS RecCount FROM " + Table() +
                                 " WHERE CRC = " + std::to_string(key) + ";");
    const long count = rs->IsEOF() ? 0 : rs->Field("RecCount").ToLong();
    rs->Close();
    return count;
}

bool cXMLCacheFile::GetXML(const std::string& url, const std::string& params, int32_t queryType) {
    // Every request that obtains no document counts as a failed download,
    // unless Pause or Exit stopped it.
    try {
        const bool ok = FetchDocument(url, params, queryType);
        if (!ok && !StopRequested()) CountDownloadFailure();
        return ok;
    } catch (...) {
        CountDownloadFailure();
        throw;
    }
}

bool cXMLCacheFile::FetchDocument(const std::string& url, const std::string& params,
                                  int32_t queryType) {
    // the masked text only for a trace that is written
    if (Log().TraceLevel() > 0) Log().Trace(kGetXMLTrace, url, MaskVCode(params), queryType);
    const std::string requestText = RequestText(url, params);
    const int32_t key = RequestKey(requestText);
    xmlFile_.clear();
    document_.reset();
    holdsNewCopy_ = false;

    etag_.clear();
    bool storedCopy = false;
    if (CountRows(key) > 0) {
        crc_ = key;
        // A row of another request that shares the key (two texts, one
        // CRC-32) is no copy of this one: it is never served for it, and the
        // download replaces it.
        const bool loaded = Load(key);
        // the request as a row stores it, and as the log shows it
        const std::string masked = loaded ? MaskVCode(requestText) : std::string();
        if (!loaded || url_ == StoredForm(masked)) {
            // a copy is valid up to and including its expiry time; a row that
            // cannot be read counts as expired
            if (loaded && dateCachedUntil_ >= platform::Now()) {
                // no request goes out: the log says so, and when the next one may
                Log().WriteLog(logevent::InfoMsg, "From the cache, valid until " +
                                                      dateCachedUntil_.Format() + ": " + masked);
                RaiseCacheState(1);
                return true;
            }
            RaiseCacheState(0);
            storedCopy = loaded;
        } else {
            xmlFile_.clear();
        }
        crc_ = key;
    }

    if (queryType < kEVECentral)
        return DownloadGameDocument(url, params, requestText, key, queryType);
    if (IsPriceService(queryType))
        return DownloadPriceDocument(url, params, requestText, key, queryType, storedCopy);
    return false;
}

bool cXMLCacheFile::DownloadGameDocument(const std::string& url, const std::string& params,
                                         const std::string& requestText, int32_t key,
                                         int32_t queryType) {
    std::string document;
    std::optional<cEVEAPICore> own;
    GameTransport& core = transport_ ? *transport_ : own.emplace(settings_);
    if (!core.GetXML(url, params, document)) return false;
    // The caller gets the new document whatever becomes of storing it.
    crc_ = key;
    xmlFile_ = std::move(document);
    // the transport hands on a tree only when it had to build one; otherwise
    // Document() parses the text if an importer asks for it
    xml::Document parsed = core.TakeDocument();
    document_ = parsed.Empty() ? nullptr : std::make_unique<xml::Document>(std::move(parsed));
    url_ = requestText;
    xmlQueryType_ = queryType;
    // the cachedUntil GetCachedUntilFromXML() reads, from the document the transport parsed
    dateCachedUntil_ = GameDocumentValidity(core.CachedUntil(), core.CurrentTime());
    importFile_ = 0;
    if (storing_ == Storing::WithImport)
        holdsNewCopy_ = true;
    else
        ReplaceStoredCopy(dateCachedUntil_);
    // the expired copies of ESI's prices stay: their ETag saves the next download
    for (int32_t type : {kEVECentral, kEVEMarketdata, kMarketAggregates})
        ClearXMLCache(type);
    return true;
}

bool cXMLCacheFile::ReplaceStoredCopy(DateTime validUntil) {
    // The new copy replaces the old one in one transaction, so that a failure
    // (or a crash) between the two steps cannot leave the request without any copy.
    try {
        db::Transaction transaction(con_);
        // the delete's entry is written once it is committed: a rollback keeps the old copy
        Log().Trace(kDeleteTrace, crc_);
        try {
            con_.Execute(DeleteText(crc_));
        } catch (const std::exception& e) {
            record::LogFailure(con_, kDeleteTrace, e, logevent::DBDeleteRecord);
            return false;
        }
        const int32_t key = crc_;
        if (!Save(validUntil)) return false;
        transaction.Commit();
        Log().WriteLog(logevent::DBDeleteRecord, "ID: " + std::to_string(key));
        return true;
    } catch (const std::exception& e) {
        // storing is best effort: the caller still gets the document
        Log().LogError(kGetXMLTrace, e);
        return false;
    }
}

void cXMLCacheFile::StoreNewCopy(bool valid) {
    if (!holdsNewCopy_) return;
    if (!ReplaceStoredCopy(valid ? dateCachedUntil_ : platform::Now().AddSeconds(-1)))
        throw RuntimeError(errnum::DbSqlError, kSaveTrace,
                           "The downloaded copy could not be stored");
    holdsNewCopy_ = false;
}

void cXMLCacheFile::KeepNewCopyExpired() {
    if (!holdsNewCopy_) return;
    holdsNewCopy_ = false;
    ReplaceStoredCopy(platform::Now().AddSeconds(-1));
}

void cXMLCacheFile::MarkValid(int32_t crc, DateTime until) {
    Log().Trace("cXMLCacheFile:MarkValid->", crc);
    con_.Execute("UPDATE " + Table() + " SET DateCachedUntil = " + SQLDateTime(until, true) +
                 " WHERE CRC = " + std::to_string(crc) + ";");
}

bool cXMLCacheFile::DownloadPriceDocument(const std::string& url, const std::string& params,
                                          const std::string& requestText, int32_t key,
                                          int32_t queryType, bool storedCopy) {
    PriceServiceDownloader* downloader = priceDownloaders_[queryType - kEVECentral];
    if (!downloader) {
        Log().WriteLog(logevent::XMLError,
                       "No price service client for query type " + std::to_string(queryType));
        return false;
    }
    PriceDownload download = downloader->Download(url, params, storedCopy ? etag_ : "");
    if (download.result == PriceDownload::Result::NotModified) {
        if (storedCopy) return RenewStoredCopy(download, key);
        Log().WriteLog(logevent::XMLError, "Not modified, but no copy is stored: " + requestText);
        return false;
    }
    if (download.result != PriceDownload::Result::Downloaded) return false;
    crc_ = key;
    xmlFile_ = std::move(download.text);
    document_.reset();
    url_ = requestText;
    xmlQueryType_ = queryType;
    etag_ = std::move(download.etag);
    dateCachedUntil_ = PriceDocumentValidity(download);
    importFile_ = 0;
    StatusMsg(std::string("Saving downloaded ") + PriceServiceName(queryType) + " API file " + url +
              " ...");
    // The new copy goes in first; the expired one leaves with the other
    // expired rows of its type.
    Save();
    ClearXMLCache(queryType);
    return true;
}

// The stored copy is current again: it stays as it is and is valid for as
// long as the answer says; the caller gets the stored copy.
bool cXMLCacheFile::RenewStoredCopy(const PriceDownload& download, int32_t key) {
    crc_ = key;
    if (!download.etag.empty()) etag_ = download.etag;
    dateCachedUntil_ = PriceDocumentValidity(download);
    try {
        con_.Execute("UPDATE " + Table() +
                     " SET DateCachedUntil = " + SQLDateTime(dateCachedUntil_, true) +
                     " WHERE CRC = " + std::to_string(key) + ";");
        Log().WriteLog(logevent::InfoMsg, "Not modified, valid again until " +
                                              dateCachedUntil_.Format() + ": " + MaskVCode(url_));
    } catch (const std::exception& e) {
        // the caller still gets the stored copy; the next cycle asks again
        Log().LogError(kGetXMLTrace, e);
    }
    return true;
}

bool cXMLCacheFile::Load(int32_t crc) {
    Log().Trace(kLoadTrace, crc);
    if (crc == -1) crc = crc_;
    crc_ = crc;
    return record::LoadFirstRow(
        con_, "SELECT * FROM " + Table() + " WHERE CRC = " + std::to_string(crc) + ";", kLoadTrace,
        [this](const db::Recordset& row) {
            Variant until = row.Field("DateCachedUntil");
            dateCachedUntil_ = until.IsNull() ? DateTime() : until.ToDate();
            // the stored text taken over from its field, not copied once more
            Variant text = row.Field("XMLFile");
            xmlFile_ = text.IsNull() ? std::string() : text.TakeText();
            document_.reset();
            url_ = row.Field("URL").ToStringOrEmpty();
            xmlQueryType_ = row.Field("XMLQueryType").ToLong();
            Variant importFile = row.Field("ImportFile");
            importFile_ = importFile.IsNull() ? 0 : importFile.ToByte();
            // a database from before the ETag column has none
            etag_.clear();
            for (int i = 0; i < row.FieldCount(); ++i)
                if (strcasecmp(row.FieldName(i).c_str(), "ETag") == 0)
                    etag_ = row.Field(i).ToStringOrEmpty();
        });
}

std::string cXMLCacheFile::StoredRequestText(const std::string& requestText) const {
    return StoredForm(MaskVCode(requestText));
}

std::string cXMLCacheFile::StoredForm(const std::string& masked) const {
    if (settings_.databaseVersion <= kLastShortURLVersion)
        return FirstCharacters(masked, kShortURLLength);
    return masked;
}

bool cXMLCacheFile::Save() {
    return Save(dateCachedUntil_);
}

bool cXMLCacheFile::Save(DateTime validUntil) {
    Log().Trace(kSaveTrace);
    // the key comes from the full, unmasked request text, as the lookup computes it
    const int32_t key = RequestKey(url_);
    // The document goes to the command and comes back without a copy: a
    // large answer is in memory once (and once more as the database binds it).
    record::Columns columns;
    columns.reserve(7);
    columns.push_back({"URL", db::DataType::LongVarWChar, Variant(StoredRequestText(url_))});
    constexpr size_t kXMLFileColumn = 1;
    columns.push_back({"XMLFile", db::DataType::LongVarWChar, Variant(std::move(xmlFile_))});
    columns.push_back({"DateCachedUntil", db::DataType::Date, Variant(validUntil)});
    columns.push_back({"XMLQueryType", db::DataType::Integer, Variant(xmlQueryType_)});
    columns.push_back({"ImportFile", db::DataType::TinyInt, Variant(importFile_)});
    columns.push_back({"CRC", db::DataType::Integer, Variant(key)});
    // only answers that carry one name the column, which an old database lacks
    if (!etag_.empty()) columns.push_back({"ETag", db::DataType::LongVarWChar, Variant(etag_)});
    const std::string sql = record::InsertText(Table(), columns);
    db::Command cmd(con_, sql);
    cmd.SetPrepared(true);
    record::AppendParameters(cmd, std::move(columns));
    try {
        cmd.Execute();
    } catch (const std::exception& e) {
        xmlFile_ = cmd.Param(kXMLFileColumn).value.TakeText();
        record::LogFailure(con_, kSaveTrace, e, 0);
        return false;
    }
    xmlFile_ = cmd.Param(kXMLFileColumn).value.TakeText();
    Log().WriteLog(logevent::DBNewRecord, sql);
    Log().WriteLog(logevent::DBNewRecord, "ID: " + std::to_string(key));
    crc_ = key;
    return true;
}

bool cXMLCacheFile::Delete(int32_t& crc) {
    Log().Trace(kDeleteTrace, crc);
    if (crc == -1) crc = crc_;
    return record::DeleteWhere(con_, DeleteText(crc), std::to_string(crc), kDeleteTrace);
}

std::string cXMLCacheFile::DeleteText(int32_t crc) {
    return "DELETE * FROM " + Table() + " WHERE CRC = " + std::to_string(crc) + ";";
}

const xml::Document& cXMLCacheFile::Document() {
    if (!document_) {
        document_ = std::make_unique<xml::Document>();
        document_->LoadXML(xmlFile_);
    }
    return *document_;
}

void cXMLCacheFile::MarkExpired(int32_t crc) {
    Log().Trace("cXMLCacheFile:MarkExpired->", crc);
    // a second in the past: expired at once, and as old as it really is for
    // whatever removes long expired copies
    con_.Execute("UPDATE " + Table() +
                 " SET DateCachedUntil = " + SQLDateTime(platform::Now().AddSeconds(-1), true) +
                 " WHERE CRC = " + std::to_string(crc) + ";");
}

long cXMLCacheFile::DeleteStaleCopies(db::Connection& con) {
    Log().Trace("cXMLCacheFile:DeleteStaleCopies->");
    const long deleted = con.Execute("DELETE * FROM " + Table() + " WHERE DateCachedUntil < " +
                                     SQLDateTime(platform::Now().AddDays(-kStaleDays), true) + ";");
    if (deleted > 0)
        Log().WriteLog(logevent::InfoMsg, std::to_string(deleted) +
                                              " cached documents expired more than 7 days ago "
                                              "deleted.");
    return deleted;
}

void cXMLCacheFile::ClearXMLCache(int32_t queryType) {
    Log().Trace(kClearTrace, queryType);
    std::string sql = "DELETE * FROM " + Table() + " WHERE DateCachedUntil < " +
                      SQLDateTime(platform::Now(), true);
    if (queryType != -1) sql += " AND XMLQueryType = " + std::to_string(queryType);
    con_.Execute(sql + ";");
}
