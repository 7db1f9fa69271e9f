// The market order import: downloads a character's or its corporation's
// order list through the XML cache, inserts new orders and updates stored
// ones, purges old orders and answers a few queries on the table.
#pragma once

#include "api/DocumentImport.h"
#include "api/ImportProgress.h"
#include "api/cXMLCacheFile.h"
#include "platform/Database.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class cEVEAPIKey;
class cEVEChar;
class cEVEMarketOrder;

class cEVEMarketOrders {
public:
    // con: the application's connection; settings: the game API's base URL
    // and what its transport is made with; activeOnly: MOImportActiveOnly, import only open orders.
    cEVEMarketOrders(db::Connection& con, const ApiSettings& settings, bool activeOnly);
    ~cEVEMarketOrders();

    // Downloads and imports the character's personal orders (query type 9)
    // or its corporation's (10; one list for every wallet division). A
    // document the cache serves as still valid was imported before and is
    // skipped. False when the download or the import failed; an import cut
    // short lets the cached copy expire, so that the next call imports it
    // again. No key (424) and database errors of the cache lookup pass to the
    // caller.
    bool GetMarketOrdersCharXML(const cEVEAPIKey* key, const cEVEChar& chr);
    bool GetMarketOrdersCorpXML(const cEVEAPIKey* key, const cEVEChar& chr);

    // Imports one document as personal (1) or corporation (2) orders of the
    // character, in one transaction; the number of rows handled, 0 when the
    // text does not parse or selects no row. A row that cannot be read or
    // stored ends the import, the rows before it stay. Nothing is raised.
    int32_t ParseXML(const std::string& XML, int32_t CharOrCorp, const cEVEChar& chr);
    // The same for a parsed document, with how the walk ended; whenComplete
    // runs inside the transaction once every row is in (see docimport).
    docimport::Outcome ParseDocument(const xml::Document& doc, int32_t CharOrCorp,
                                     const cEVEChar& chr,
                                     const std::function<void()>& whenComplete = {});
    // The same over rows of either source: a document's rows or rows another
    // source mapped onto the order row's attribute names.
    docimport::Outcome ImportRows(const docimport::Rows& rows, int32_t CharOrCorp,
                                  const cEVEChar& chr,
                                  const std::function<void()>& whenComplete = {});

    // Purges: orders valid only until before the date, issued before it, all.
    // Failures are logged (event 105).
    void DeleteMOByValidDate(const DateTime& date);
    void DeleteMOByIssueDate(const DateTime& date);
    void DeleteMOAll();

    // The where and order clauses are complete SQL clauses written by the
    // caller (or empty).
    // The latest DateValidThru; the zero date when there is none. Errors pass.
    DateTime GetNewestMODate(const std::string& whereClause);
    // 0 on failure (logged).
    int32_t GetEVEMarketOrdersCount(const std::string& whereClause);
    // "SELECT *" or the field list; a blank table name is the order table's,
    // written back. Nothing on failure (logged).
    std::unique_ptr<db::Recordset> GetEVEMarketOrdersRS(const std::string& whereClause,
                                                        const std::string& orderClause,
                                                        std::string& fieldList,
                                                        std::string& tableName);
    // True when every matching row loads; the records are not kept.
    bool GetEVEMarketOrders(const std::string& whereClause, const std::string& orderClause,
                            bool& unused);

    // Where the count events go (not owned): (kStart, 0) at the start of each
    // download, (kPage, rows handled so far) after each row.
    void SetProgress(ImportProgress* progress) { progress_ = progress; }
    // Raises one count event (the ESI walk of the kind raises them here too).
    void Count(int32_t eType, int32_t lValue) {
        if (progress_) progress_->Count(ImportProgress::Kind::MarketOrders, eType, lValue);
    }
    // The import record's OrderChanged, passed on; nothing else is done with it.
    std::function<void(int32_t eFlag, cEVEMarketOrder& oMO, int32_t eValueNew, int32_t eValueOld)>
        OrderChanged;

    std::string CharOrdersURL() const;
    std::string CorpOrdersURL() const;

private:
    bool Download(const std::string& url, const std::string& params, int32_t queryType,
                  int32_t charOrCorp, const cEVEChar& chr);
    void Purge(const std::string& sql);

    db::Connection& con_;
    ImportProgress* progress_ = nullptr;
    std::string apiBaseURL_;
    bool activeOnly_;
    cXMLCacheFile oXMLCache;
    bool cacheFresh_ = true;
};
