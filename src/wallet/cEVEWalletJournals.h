// The wallet journals of the characters: the download and import of the
// personal wallet and the seven corporation wallet divisions page by page
// without duplicates, the entries stored by the current call, and queries.
#pragma once

#include "api/DocumentImport.h"
#include "api/ImportProgress.h"
#include "platform/Database.h"
#include "platform/Money.h"
#include "wallet/WalletRecords.h"
#include "wallet/cEVEWalletJournal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class cEVEAPIKey;
class cEVEChar;

class cEVEWalletJournals : public WalletRecords<cEVEWalletJournals, cEVEWalletJournal> {
public:
    cEVEWalletJournals(db::Connection& con, const ApiSettings& settings);

    void EVEWalletJournalsClear() { items_.Clear(); }

    // True unless a run-time error ended the download. A walk that did not
    // reach its end keeps the entries it stored and lets the pages it fetched
    // expire, so the next call walks them again.
    bool GetWalletJournalCharXML(const cEVEAPIKey* key, const cEVEChar& chr);
    bool GetWalletJournalCorpXML(const cEVEAPIKey* key, const cEVEChar& chr);

    // Imports one page: the lowest refID seen, -1 when the rowset has no rows,
    // 0 when the text does not parse or has no rowset. A run-time error of a
    // row, or an entry the database refuses other than as a duplicate, ends
    // the page (the entries before it stay stored) and is raised.
    Money ParseXML(const cEVEChar& chr, const std::string& XML, int32_t CharOrCorp,
                   int32_t WalletID, int32_t& rows) {
        return ParseText(chr, XML, CharOrCorp, WalletID, rows);
    }
    // The same over rows of either source: a document's rowset or rows that
    // another source mapped onto the rowset's attribute names.
    Money ImportRows(const cEVEChar& chr, const docimport::Rows& found, int32_t CharOrCorp,
                     int32_t WalletID, int32_t& rows, docimport::Outcome* outcome = nullptr);

    // Queries; a where clause starts with WHERE, an order clause with ORDER BY.
    bool GetEVEWalletJournals(const std::string& where, const std::string& order, bool loadAll);
    std::unique_ptr<db::Recordset> GetEVEWalletJournalsRS(const std::string& where,
                                                          const std::string& order,
                                                          std::string& fieldList,
                                                          std::string& table);
    int32_t GetEVEWalletJournalsCount(const std::string& where);
    DateTime GetNewestWJDate(const std::string& where);
    // extraCondition is a bare condition joined with AND (or empty).
    Money GetWJTotalByRefType(int32_t refTypeID, const std::string& extraCondition);
    // extraCondition starts with AND (or is blank).
    bool DeleteEVEWalletJournalsForEVEUserID(int32_t EVEUserID, const std::string& extraCondition);
};
