// The declared columns of the record tables (record::TableDecl): the schema
// creates the tables from them, the record classes save and load through them.
#pragma once

#include "shell/RecordTable.h"

namespace tables {

namespace detail {
using namespace record::column;
using record::kKeepIfNull;
using record::kNotSaved;
using record::kNotUpdated;

inline constexpr record::ColumnDecl kWalletTransactionColumns[] = {
    Text("TransactionDateTimeStr"),
    Date("TransactionDateTime"),
    GameID("TransactionID"),
    Integer("Quantity"),
    Integer("TypeID"),
    Integer("groupID"),
    Integer("marketGroupID"),
    Currency("Price"),
    Integer("ClientID"),
    Text("ClientName"),
    Integer("CharacterID"),
    Text("CharacterName"),
    PlaceID("StationID"),
    Integer("solarSystemID"),
    Integer("regionID"),
    TinyInt("TransactionType"),
    TinyInt("TransactionFor"),
    Date("DateImported", kNotUpdated),
    Integer("EVEUserID"),
    Integer("WalletID"),
    Integer("CharOrCorp"),
    Integer("corpID"),
    Text("corpName"),
    Text("HexID"),
    {"WTIgnore", db::DataType::Integer, "INTEGER NOT NULL DEFAULT 0", kNotSaved},
};

inline constexpr record::ColumnDecl kWalletJournalColumns[] = {
    Text("journalDateTimeStr"), Date("journalDateTime"), GameID("refID"),
    Text("refIDUnique"),        Integer("refTypeID"),    Text("ownerName1"),
    Integer("ownerID1"),        Text("ownerName2"),      Integer("ownerID2"),
    Text("argName1"),           PlaceID("argID1"),       Currency("amount"),
    Currency("balance"),        Text("reason"),          Date("DateImported", kNotUpdated),
    Integer("EVEUserID"),       Integer("CharOrCorp"),   Integer("characterID"),
    Text("characterName"),      Integer("WalletID"),     Integer("corpID"),
    Text("corpName"),           Text("HexID"),
};
} // namespace detail

// A market transaction of a character or corporation wallet division.
inline constexpr record::TableDecl kWalletTransactions{
    "tWalletTransactions", record::column::kAutoID, detail::kWalletTransactionColumns};
// A wallet journal entry.
inline constexpr record::TableDecl kWalletJournal{"tWalletJournal", record::column::kAutoID,
                                                  detail::kWalletJournalColumns};

} // namespace tables
