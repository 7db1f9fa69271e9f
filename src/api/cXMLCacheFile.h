// The XML cache: the only way the system obtains a remote XML document. It
// answers from the cache table while a stored copy is valid, otherwise it
// downloads a new copy (game API or a price service), stores it and returns it.
#pragma once

#include "api/ApiCodes.h"
#include "api/Transport.h"
#include "platform/DateTime.h"
#include "platform/xml/Document.h"
#include "shell/ApiSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace db {
class Connection;
}

class cXMLCacheFile {
public:
    // Query types of the price services; every type up to 99 is a game API
    // document. 100 and 101 are the retired services, 102 and 103 the live ones.
    static constexpr int32_t kEVECentral = querytype::kEVECentral,
                             kEVEMarketdata = querytype::kEVEMarketdata,
                             kMarketAggregates = querytype::kMarketAggregates,
                             kESIMarketPrices = querytype::kESIMarketPrices;
    static constexpr int32_t kPriceServiceCount = 4;
    // A price document stays valid this long after its download.
    static constexpr double kPriceDocumentHours = 1.0;
    // The stored request text of a database of this version or older is cut
    // to kShortURLLength characters.
    static constexpr int32_t kLastShortURLVersion = 13;
    static constexpr size_t kShortURLLength = 255;

    // con: the application's connection; settings: what the game API's
    // transport is made with, and the database version the stored request
    // texts depend on.
    cXMLCacheFile(db::Connection& con, const ApiSettings& settings);
    ~cXMLCacheFile();

    // A document for the request; on true XMLFile() holds it. On false XMLFile()
    // holds the expired stored copy when one existed, else it is empty. Types
    // above 103 download nothing. A database failure of the lookup or of the
    // removal of expired rows is raised (RuntimeError) to the caller's handler;
    // download and storage failures are logged and reported by the result.
    // A request that obtains nothing (not stopped by Pause or Exit) is counted
    // in the run control's DownloadFailures.
    bool GetXML(const std::string& url, const std::string& params, int32_t queryType);

    // How GetXML stores a game document it downloaded. AtOnce: valid, before
    // GetXML returns (documents no rows are imported from). WithImport: the
    // object holds the new copy until its importer stores it, so that a copy
    // becomes valid only together with the rows it brought, never before
    // them: a kill or a full disk in between leaves the stored copy expired
    // and the next request downloads and imports the document again.
    enum class Storing { AtOnce, WithImport };
    void SetStoring(Storing storing) { storing_ = storing; }
    // True after a GetXML in the WithImport way that downloaded a copy not stored yet.
    bool HoldsNewCopy() const { return holdsNewCopy_; }
    // Stores the held copy in place of the stored ones: valid until
    // DateCachedUntil() (call it inside the import's transaction, just before
    // its commit), or already expired (a page of a walk whose last page is
    // not in yet; MarkValid follows). A failure is raised, so that the
    // caller's transaction rolls back with it.
    void StoreNewCopy(bool valid = true);
    // The held copy stored expired, for an import that failed or was cut
    // short: it answers a later failed download but is never served as
    // valid. Best effort: a failure is logged.
    void KeepNewCopyExpired();
    // Lets the stored copy of key be valid until `until` (the walk it belongs
    // to is complete). Errors are raised.
    void MarkValid(int32_t crc, DateTime until);
    // The connection the cache stores its copies through.
    db::Connection& Con() const { return con_; }

    // Raised by GetXML only when a stored row for the request exists:
    // 1 = valid copy returned without a download, 0 = expired, a download follows.
    std::function<void(int32_t state)> CacheState;

    // The price-service clients for query types 100 to 103 (not owned).
    void SetPriceServiceDownloader(int32_t queryType, PriceServiceDownloader* downloader);
    // The game API's transport (not owned); without one each download makes
    // its own from the settings.
    void SetTransport(GameTransport* transport) { transport_ = transport; }

    // Reads the first row with that key (-1: the object's CRC); false when there is none.
    bool Load(int32_t crc = -1);
    // Inserts the object as a new row, keyed by the request text in URL.
    bool Save();
    // The same, with the validity written in place of DateCachedUntil().
    bool Save(DateTime validUntil);
    bool Delete(int32_t& crc); // -1: the object's CRC, which is then written back
    // Lets the stored copy of key (its CRC) expire now, so that the next request
    // downloads it again; the copy stays as the answer of a failed download.
    // Errors are raised.
    void MarkExpired(int32_t crc);
    void ClearXMLCache(int32_t queryType); // -1: every type; errors are raised
    // Deletes every row (of any type) whose validity ended more than
    // kStaleDays ago: copies keyed by a request that is never made again (an
    // old wallet page's fromID) would otherwise stay for ever. The number of
    // rows deleted; errors are raised.
    static long DeleteStaleCopies(db::Connection& con);
    static constexpr double kStaleDays = 7.0;
    std::string GetCachedUntilFromXML() const;
    // A server (UTC) date text as local time; empty or unreadable text gives
    // the zero date, which is always expired.
    static DateTime TQTime2SystemTime(const std::string& text);
    // The validity of a game document as local time: its cachedUntil, but at
    // most kMostValidHours after the answer's currentTime and after the local
    // time, so that neither a far-future date nor a server clock that runs
    // ahead can freeze a document.
    static DateTime GameDocumentValidity(const std::string& cachedUntil,
                                         const std::string& currentTime);
    static constexpr double kMostValidHours = 48.0;

    // The cache key of a request text (CRC-32 of its bytes, as a signed 32-bit value).
    static int32_t RequestKey(const std::string& requestText);
    // URL + "?" + params, or the URL alone when params is empty.
    static std::string RequestText(const std::string& url, const std::string& params);
    // The request text as the table keeps it: the vCode masked, and cut for
    // an old database version.
    std::string StoredRequestText(const std::string& requestText) const;
    // The same of a request text whose vCode is masked already.
    std::string StoredForm(const std::string& masked) const;

    // In memory the unmasked request text; after Load the text as stored.
    const std::string& URL() const { return url_; }
    void SetURL(const std::string& url) { url_ = url; }
    const std::string& XMLFile() const { return xmlFile_; }
    // XMLFile() handed over without a copy; it is empty afterwards (and so is
    // the document Document() gives).
    std::string TakeXMLFile() {
        document_.reset();
        std::string text = std::move(xmlFile_);
        xmlFile_.clear();
        return text;
    }
    void SetXMLFile(const std::string& xml) {
        xmlFile_ = xml;
        document_.reset();
    }
    // XMLFile() as a parsed document: the one the transport parsed when the
    // copy was just downloaded, else parsed from the text on first use (an
    // empty document with its parse error when the text is not well-formed).
    const xml::Document& Document();
    // Frees the parsed document (a caller that reads the text itself need not
    // hold a tree several times the size of a large answer); Document()
    // parses the text again if asked.
    void DropDocument() { document_.reset(); }
    DateTime DateCachedUntil() const { return dateCachedUntil_; }
    void SetDateCachedUntil(DateTime when) { dateCachedUntil_ = when; }
    // Sets DateCachedUntil from a date text, converted by the current query
    // type: below 100 server time (TQTime2SystemTime), else already local time.
    void SetCachedUntil(const std::string& text);
    int32_t XMLQueryType() const { return xmlQueryType_; }
    void SetXMLQueryType(int32_t t) { xmlQueryType_ = t; }
    uint8_t ImportFile() const { return importFile_; }
    void SetImportFile(uint8_t v) { importFile_ = v; }
    int32_t CRC() const { return crc_; }
    void SetCRC(int32_t crc) { crc_ = crc; }
    // The ETag the service gave the copy (ESI), empty when it gave none.
    const std::string& ETag() const { return etag_; }

private:
    bool FetchDocument(const std::string& url, const std::string& params, int32_t queryType);
    long CountRows(int32_t key);
    bool DownloadGameDocument(const std::string& url, const std::string& params,
                              const std::string& requestText, int32_t key, int32_t queryType);
    bool DownloadPriceDocument(const std::string& url, const std::string& params,
                               const std::string& requestText, int32_t key, int32_t queryType,
                               bool storedCopy);
    bool RenewStoredCopy(const PriceDownload& download, int32_t key);
    void RaiseCacheState(int32_t state);
    // Deletes the stored rows of the object's key and saves it valid until
    // validUntil, in one transaction; false when either failed (logged).
    bool ReplaceStoredCopy(DateTime validUntil);
    static std::string DeleteText(int32_t crc);

    db::Connection& con_;
    ApiSettings settings_;
    GameTransport* transport_ = nullptr;
    std::string url_;
    std::string xmlFile_;
    std::unique_ptr<xml::Document> document_;
    DateTime dateCachedUntil_;
    int32_t xmlQueryType_ = 0;
    uint8_t importFile_ = 0;
    int32_t crc_ = 0;
    std::string etag_;
    PriceServiceDownloader* priceDownloaders_[kPriceServiceCount] = {};
    Storing storing_ = Storing::AtOnce;
    bool holdsNewCopy_ = false;
};
