#include "shell/Schema.h"

#include "platform/Database.h"
#include "shell/RecordTable.h"
#include "shell/Tables.h"

#include <string>
#include <vector>

namespace schema {

namespace {

// Column types tell the provider how a value reads back: DATETIME columns hold
// "yyyy-mm-dd hh:nn:ss" and read as dates, CURRENCY REAL columns hold a REAL
// and read as Money, TINYINT and SMALLINT read as bytes and 16-bit integers.
// Texts compare without regard to case, as the Access engine compares them.
// The declarations are written once in these words; on PostgreSQL the
// provider maps them (BIGINT identities, CITEXT, NUMERIC(19,4), TIMESTAMP(0)),
// so a table declared here exists alike on both engines.
// Version 1 in three pieces around the two wallet tables, whose columns
// Tables.h declares (Version1 below puts them together).
const char* const kVersion1Start = R"sql(
CREATE TABLE IF NOT EXISTS qbnav_tEVEAPIKeys (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    EVEuserID INTEGER,
    EVEapiKeyFull TEXT COLLATE NOCASE,
    DefaultAccount TINYINT NOT NULL DEFAULT 0,
    AccountName TEXT COLLATE NOCASE,
    vCodeChar TEXT COLLATE NOCASE,
    keyIDChar INTEGER,
    vCodeCorp TEXT COLLATE NOCASE,
    keyIDCorp INTEGER);
CREATE INDEX IF NOT EXISTS idx_tEVEAPIKeys_EVEuserID ON qbnav_tEVEAPIKeys (EVEuserID);
CREATE INDEX IF NOT EXISTS idx_tEVEAPIKeys_DefaultAccount ON qbnav_tEVEAPIKeys (DefaultAccount);

CREATE TABLE IF NOT EXISTS qbnav_tEVEChar (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    EVEuserID INTEGER,
    EVECharName TEXT COLLATE NOCASE,
    EVEcharID INTEGER,
    DefaultChar TINYINT NOT NULL DEFAULT 0,
    EVECorpName TEXT COLLATE NOCASE,
    EVECorpID INTEGER,
    SLAccounting SMALLINT,
    SLBrokerRelations SMALLINT,
    SLMarginTrading SMALLINT,
    IsVirtual TINYINT);
CREATE INDEX IF NOT EXISTS idx_tEVEChar_EVEuserID ON qbnav_tEVEChar (EVEuserID);
CREATE INDEX IF NOT EXISTS idx_tEVEChar_EVEcharID ON qbnav_tEVEChar (EVEcharID);

CREATE TABLE IF NOT EXISTS qbnav_tRealToVirtChar (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    IDCharVirtual INTEGER,
    IDCharReal INTEGER,
    IDEVEUserReal INTEGER);
CREATE INDEX IF NOT EXISTS idx_tRealToVirtChar_IDCharVirtual
    ON qbnav_tRealToVirtChar (IDCharVirtual);

CREATE TABLE IF NOT EXISTS qbnav_tCorpMemberList (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    characterID INTEGER,
    characterName TEXT COLLATE NOCASE,
    corpID INTEGER,
    corpName TEXT COLLATE NOCASE,
    EVEUserID INTEGER,
    EVECharacterID INTEGER,
    roles INTEGER,
    grantableRoles INTEGER,
    DateImported DATETIME);
CREATE INDEX IF NOT EXISTS idx_tCorpMemberList_characterID ON qbnav_tCorpMemberList (characterID);

CREATE TABLE IF NOT EXISTS qbnav_tRefType (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    refTypeID INTEGER,
    refTypeName TEXT COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_tRefType_refTypeID ON qbnav_tRefType (refTypeID);

CREATE TABLE IF NOT EXISTS qbnav_tValueLookup (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    ValueGroup INTEGER,
    ValueNumber INTEGER,
    ValueText TEXT COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_tValueLookup_Group_Number ON qbnav_tValueLookup (ValueGroup, ValueNumber);

CREATE TABLE IF NOT EXISTS qbnav_tXMLCache (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    URL TEXT COLLATE NOCASE,
    XMLFile TEXT,
    DateCachedUntil DATETIME,
    XMLQueryType INTEGER,
    ImportFile TINYINT NOT NULL DEFAULT 0,
    CRC INTEGER);
CREATE INDEX IF NOT EXISTS idx_tXMLCache_CRC ON qbnav_tXMLCache (CRC);
CREATE INDEX IF NOT EXISTS idx_tXMLCache_Type_Until ON qbnav_tXMLCache (XMLQueryType, DateCachedUntil);
CREATE INDEX IF NOT EXISTS idx_tXMLCache_Until ON qbnav_tXMLCache (DateCachedUntil);

)sql";

const char* const kTransactionIndexes = R"sql(CREATE INDEX IF NOT EXISTS idx_tWalletTransactions_Key
    ON qbnav_tWalletTransactions (TransactionID, CharOrCorp, TransactionType);
CREATE INDEX IF NOT EXISTS idx_tWalletTransactions_Type
    ON qbnav_tWalletTransactions (TypeID, TransactionType);
CREATE INDEX IF NOT EXISTS idx_tWalletTransactions_Group ON qbnav_tWalletTransactions (groupID);
CREATE INDEX IF NOT EXISTS idx_tWalletTransactions_User ON qbnav_tWalletTransactions (EVEUserID);
CREATE INDEX IF NOT EXISTS idx_tWalletTransactions_Date
    ON qbnav_tWalletTransactions (WTIgnore, TransactionDateTime);

)sql";

const char* const kVersion1Rest = R"sql(CREATE INDEX IF NOT EXISTS idx_tWalletJournal_Key
    ON qbnav_tWalletJournal (refIDUnique, CharOrCorp, WalletID, characterID);
CREATE INDEX IF NOT EXISTS idx_tWalletJournal_RefType ON qbnav_tWalletJournal (refTypeID);
CREATE INDEX IF NOT EXISTS idx_tWalletJournal_User ON qbnav_tWalletJournal (EVEUserID);
CREATE INDEX IF NOT EXISTS idx_tWalletJournal_Date ON qbnav_tWalletJournal (journalDateTime);

CREATE TABLE IF NOT EXISTS qbnav_tMarketOrders (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    orderID BIGINT,
    orderIDUnique TEXT COLLATE NOCASE,
    stationID INTEGER,
    solarSystemID INTEGER,
    regionID INTEGER,
    characterID INTEGER,
    characterName TEXT COLLATE NOCASE,
    volEntered INTEGER,
    volRemaining INTEGER,
    minVolume INTEGER,
    orderState INTEGER,
    typeID INTEGER,
    range INTEGER,
    groupID INTEGER,
    marketGroupID INTEGER,
    WalletID INTEGER,
    duration INTEGER,
    escrow CURRENCY REAL,
    price CURRENCY REAL,
    bid TINYINT,
    issuedStr TEXT COLLATE NOCASE,
    issuedDateTime DATETIME,
    DateValidThru DATETIME,
    EVEUserID INTEGER,
    CharOrCorp INTEGER,
    HexID TEXT COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_tMarketOrders_orderID ON qbnav_tMarketOrders (orderID);
CREATE INDEX IF NOT EXISTS idx_tMarketOrders_orderIDUnique ON qbnav_tMarketOrders (orderIDUnique);
CREATE INDEX IF NOT EXISTS idx_tMarketOrders_ValidThru ON qbnav_tMarketOrders (DateValidThru);
CREATE INDEX IF NOT EXISTS idx_tMarketOrders_Issued ON qbnav_tMarketOrders (issuedDateTime);

CREATE TABLE IF NOT EXISTS qbnav_tAssets (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    itemID BIGINT,
    itemIDParent BIGINT,
    locationID BIGINT,
    stationID INTEGER,
    solarSystemID INTEGER,
    regionID INTEGER,
    typeID INTEGER,
    groupID INTEGER,
    quantity INTEGER,
    rawQuantity INTEGER,
    flag INTEGER,
    singleton INTEGER,
    characterID INTEGER,
    characterName TEXT COLLATE NOCASE,
    EVEUserID INTEGER,
    corpID INTEGER,
    corpName TEXT COLLATE NOCASE,
    CharOrCorp TINYINT,
    HexID TEXT COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_tAssets_itemID ON qbnav_tAssets (itemID);
CREATE INDEX IF NOT EXISTS idx_tAssets_Char ON qbnav_tAssets (EVEUserID, characterID, CharOrCorp);
CREATE INDEX IF NOT EXISTS idx_tAssets_Corp ON qbnav_tAssets (EVEUserID, corpID, CharOrCorp);
CREATE INDEX IF NOT EXISTS idx_tAssets_typeID ON qbnav_tAssets (typeID);

CREATE TABLE IF NOT EXISTS qbnav_tItemValue (
    typeID INTEGER,
    ItemValue CURRENCY REAL,
    ValueSource INTEGER,
    ValueType INTEGER,
    ValueDateTime DATETIME,
    UserSet TINYINT);
CREATE INDEX IF NOT EXISTS idx_tItemValue_Key ON qbnav_tItemValue (typeID, ValueType, ValueSource);

CREATE TABLE IF NOT EXISTS tApplicationLog (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    LogDate DATETIME,
    LogEvent INTEGER,
    LogMsg TEXT);

CREATE TABLE IF NOT EXISTS invTypes (
    typeID INTEGER PRIMARY KEY,
    groupID INTEGER,
    typeName TEXT COLLATE NOCASE,
    description TEXT,
    mass DOUBLE,
    volume DOUBLE,
    capacity DOUBLE,
    portionSize INTEGER,
    raceID INTEGER,
    basePrice CURRENCY REAL,
    published TINYINT,
    marketGroupID INTEGER,
    iconID INTEGER,
    soundID INTEGER,
    graphicID INTEGER);
CREATE INDEX IF NOT EXISTS idx_invTypes_groupID ON invTypes (groupID);

CREATE TABLE IF NOT EXISTS invGroups (
    groupID INTEGER PRIMARY KEY,
    categoryID INTEGER,
    groupName TEXT COLLATE NOCASE,
    description TEXT,
    iconID INTEGER,
    useBasePrice TINYINT,
    anchored TINYINT,
    anchorable TINYINT,
    fittableNonSingleton TINYINT,
    published TINYINT);

CREATE TABLE IF NOT EXISTS invFlags (
    flagID INTEGER PRIMARY KEY,
    flagName TEXT COLLATE NOCASE,
    flagText TEXT COLLATE NOCASE,
    orderID INTEGER);

CREATE TABLE IF NOT EXISTS staStations (
    stationID INTEGER PRIMARY KEY,
    security DOUBLE,
    dockingCostPerVolume DOUBLE,
    maxShipVolumeDockable DOUBLE,
    officeRentalCost DOUBLE,
    operationID INTEGER,
    stationTypeID INTEGER,
    corporationID INTEGER,
    solarSystemID INTEGER,
    constellationID INTEGER,
    regionID INTEGER,
    stationName TEXT COLLATE NOCASE,
    x DOUBLE,
    y DOUBLE,
    z DOUBLE,
    reprocessingEfficiency DOUBLE,
    reprocessingStationsTake DOUBLE,
    reprocessingHangarFlag INTEGER);
CREATE INDEX IF NOT EXISTS idx_staStations_solarSystemID ON staStations (solarSystemID);

CREATE TABLE IF NOT EXISTS mapSolarSystems (
    regionID INTEGER,
    constellationID INTEGER,
    solarSystemID INTEGER PRIMARY KEY,
    solarSystemName TEXT COLLATE NOCASE,
    x DOUBLE,
    y DOUBLE,
    z DOUBLE,
    security DOUBLE,
    securityClass TEXT,
    factionID INTEGER,
    radius DOUBLE,
    sunTypeID INTEGER);
CREATE INDEX IF NOT EXISTS idx_mapSolarSystems_regionID ON mapSolarSystems (regionID);

CREATE TABLE IF NOT EXISTS mapRegions (
    regionID INTEGER PRIMARY KEY,
    regionName TEXT COLLATE NOCASE,
    x DOUBLE,
    y DOUBLE,
    z DOUBLE,
    factionID INTEGER,
    radius DOUBLE);

CREATE TABLE IF NOT EXISTS mapDenormalize (
    itemID INTEGER PRIMARY KEY,
    typeID INTEGER,
    groupID INTEGER,
    solarSystemID INTEGER,
    constellationID INTEGER,
    regionID INTEGER,
    orbitID INTEGER,
    x DOUBLE,
    y DOUBLE,
    z DOUBLE,
    radius DOUBLE,
    itemName TEXT COLLATE NOCASE,
    security DOUBLE,
    celestialIndex INTEGER,
    orbitIndex INTEGER);

CREATE TABLE IF NOT EXISTS sysSavedQueries (
    Name TEXT PRIMARY KEY COLLATE NOCASE,
    Parameters TEXT,
    QueryText TEXT);
DELETE FROM sysSavedQueries WHERE Name = 'spTextFromValue';
INSERT INTO sysSavedQueries (Name, Parameters, QueryText) VALUES (
    'spTextFromValue', 'prmIDValue, prmIDCategory',
    'SELECT ValueText FROM qbnav_tValueLookup WHERE ValueNumber = :prmIDValue AND ValueGroup = :prmIDCategory;');
)sql";

// The display texts of the coded values: 2 transaction type, 3 what a
// transaction was done for, 4 the kind of a cached document.
struct Seed {
    int group, number;
    const char* text;
};
const Seed kValueTexts[] = {
    {2, 1, "Sell"},
    {2, 2, "Buy"},
    {3, 1, "Personal"},
    {3, 2, "Corporation"},
    {4, 0, "Account characters"},
    {4, 1, "Character wallet balance"},
    {4, 2, "Corporation wallet balances"},
    {4, 3, "Character wallet journal"},
    {4, 4, "Corporation wallet journal"},
    {4, 5, "Character wallet transactions"},
    {4, 6, "Corporation wallet transactions"},
    {4, 7, "Journal reference types"},
    {4, 8, "Corporation member tracking"},
    {4, 9, "Character market orders"},
    {4, 10, "Corporation market orders"},
    {4, 11, "Conquerable station list"},
    {4, 13, "Character assets"},
    {4, 14, "Corporation assets"},
    {4, 15, "Account status"},
    {4, 100, "EVE Central market statistics"},
    {4, 101, "EVE Marketdata item prices"},
};

std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string SeedValueTexts() {
    // a category the database already describes keeps its own texts
    std::string sql;
    for (const Seed& s : kValueTexts) {
        std::string g = std::to_string(s.group), n = std::to_string(s.number);
        sql += "INSERT INTO qbnav_tValueLookup (ValueGroup, ValueNumber, ValueText) SELECT " + g +
               ", " + n + ", " + Quoted(s.text) +
               " WHERE NOT EXISTS (SELECT 1 FROM qbnav_tValueLookup WHERE ValueGroup = " + g +
               " AND ValueNumber = " + n + ");\n";
    }
    return sql;
}

// The duplicate keys of the wallet imports become unique, so that no second
// writer can store a row twice (rows stored twice before keep their first
// copy); of the other indexes of the two tables only the one the valuation's
// per-type statistics read stays: each index makes every insert dearer.
const char* const kVersion2 = R"sql(
DROP INDEX IF EXISTS idx_tWalletTransactions_Key;
DROP INDEX IF EXISTS idx_tWalletTransactions_Group;
DROP INDEX IF EXISTS idx_tWalletTransactions_User;
DROP INDEX IF EXISTS idx_tWalletTransactions_Date;
DELETE FROM qbnav_tWalletTransactions WHERE ID NOT IN (
    SELECT MIN(ID) FROM qbnav_tWalletTransactions
    GROUP BY TransactionID, CharOrCorp, TransactionType);
CREATE UNIQUE INDEX IF NOT EXISTS ux_tWalletTransactions_Key
    ON qbnav_tWalletTransactions (TransactionID, CharOrCorp, TransactionType);

DROP INDEX IF EXISTS idx_tWalletJournal_Key;
DROP INDEX IF EXISTS idx_tWalletJournal_RefType;
DROP INDEX IF EXISTS idx_tWalletJournal_User;
DROP INDEX IF EXISTS idx_tWalletJournal_Date;
DELETE FROM qbnav_tWalletJournal WHERE ID NOT IN (
    SELECT MIN(ID) FROM qbnav_tWalletJournal
    GROUP BY refIDUnique, CharOrCorp, WalletID, characterID);
CREATE UNIQUE INDEX IF NOT EXISTS ux_tWalletJournal_Key
    ON qbnav_tWalletJournal (refIDUnique, CharOrCorp, WalletID, characterID);
)sql";

// Orders are found by orderID (the existence test and the update), purged by
// DateValidThru; nothing looks an order up by orderIDUnique, and the purge by
// issue date runs seldom enough to scan.
const char* const kVersion3 = R"sql(
DROP INDEX IF EXISTS idx_tMarketOrders_orderIDUnique;
DROP INDEX IF EXISTS idx_tMarketOrders_Issued;
)sql";

// The characters added with the game's login: the refresh token (a secret,
// as the verification codes of the key table are), the granted scopes, the
// owner hash and whether the login must be done again. One row per
// character; the character's own row is in the character table.
const char* const kVersion4 = R"sql(
CREATE TABLE IF NOT EXISTS qbnav_tESILogin (
    CharacterID INTEGER PRIMARY KEY,
    RefreshToken TEXT NOT NULL,
    Scopes TEXT,
    OwnerHash TEXT,
    LoginNeeded TINYINT NOT NULL DEFAULT 0,
    Problem TEXT);
)sql";

// The wealth history: one snapshot per owner (CharOrCorp 1 character, 2
// corporation; OwnerID its game id) and clock hour. A character's wallet is
// Wallet1000; a corporation's seven divisions are Wallet1000 to Wallet1006.
// The daily trading figures read transactions and fees by date.
const char* const kVersion5 = R"sql(
CREATE TABLE IF NOT EXISTS qbnav_tWealthHistory (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    CharOrCorp INTEGER,
    OwnerID BIGINT,
    OwnerName TEXT COLLATE NOCASE,
    EVEUserID INTEGER,
    SnapshotHour DATETIME,
    SnapshotDateTime DATETIME,
    WalletTotal CURRENCY REAL,
    Wallet1000 CURRENCY REAL,
    Wallet1001 CURRENCY REAL,
    Wallet1002 CURRENCY REAL,
    Wallet1003 CURRENCY REAL,
    Wallet1004 CURRENCY REAL,
    Wallet1005 CURRENCY REAL,
    Wallet1006 CURRENCY REAL,
    AssetValue CURRENCY REAL,
    UnvaluedTypes INTEGER,
    SellOrderValue CURRENCY REAL,
    BuyEscrow CURRENCY REAL,
    ValueSource INTEGER,
    ValueType INTEGER);
CREATE UNIQUE INDEX IF NOT EXISTS ux_tWealthHistory_Owner_Hour
    ON qbnav_tWealthHistory (CharOrCorp, OwnerID, SnapshotHour);
CREATE INDEX IF NOT EXISTS idx_tWealthHistory_Hour ON qbnav_tWealthHistory (SnapshotHour);
CREATE INDEX IF NOT EXISTS idx_tWalletTransactions_DateTime
    ON qbnav_tWalletTransactions (TransactionDateTime);
CREATE INDEX IF NOT EXISTS idx_tWalletJournal_RefType_Date
    ON qbnav_tWalletJournal (refTypeID, journalDateTime);
)sql";

// ESI answers share the document cache: the ETag asked with after expiry and
// the Last-Modified a paged walk compares between its pages. A column that a
// database has already (an upgrade that ran before) is not added again.
std::string Version6(db::Connection& con) {
    std::string sql;
    for (const char* column : {"ETag", "LastModified"}) {
        if (!con.HasColumn("qbnav_tXMLCache", column))
            sql += std::string("ALTER TABLE qbnav_tXMLCache ADD COLUMN ") + column + " TEXT;\n";
    }
    return sql;
}

// A corporation's assets are one set per corporation, whichever member's
// account downloads them: they are found by corporation alone.
const char* const kVersion7 = R"sql(
DROP INDEX IF EXISTS idx_tAssets_Corp;
CREATE INDEX IF NOT EXISTS idx_tAssets_Corp ON qbnav_tAssets (corpID, CharOrCorp);
)sql";

std::string Version1() {
    return kVersion1Start + record::CreateTableText(tables::kWalletTransactions) +
           kTransactionIndexes + record::CreateTableText(tables::kWalletJournal) + kVersion1Rest +
           SeedValueTexts();
}

// Several instances on one server database share the work through leases:
// one row per unit of work (a character, a step of the price and reference
// section). Holder works on it until Expires (both empty when nobody does);
// LastDone is when it was last finished, and by whom. On a database file one
// instance works alone and leaves the table empty.
const char* const kVersion8 = R"sql(
CREATE TABLE IF NOT EXISTS qbnav_tLease (
    LeaseKey TEXT PRIMARY KEY,
    Holder TEXT,
    Since DATETIME,
    Expires DATETIME,
    LastDone DATETIME,
    LastHolder TEXT);
)sql";

// An order is one row whichever list brought it (a member's order is on the
// character's list and on the corporation's): the orderID the import finds it
// by becomes unique, so that two writers storing the same new order at once
// store it once. Orders stored twice before keep their first copy.
const char* const kVersion9 = R"sql(
DELETE FROM qbnav_tMarketOrders WHERE orderID IS NOT NULL AND ID NOT IN (
    SELECT MIN(ID) FROM qbnav_tMarketOrders WHERE orderID IS NOT NULL GROUP BY orderID);
DROP INDEX IF EXISTS idx_tMarketOrders_orderID;
CREATE UNIQUE INDEX IF NOT EXISTS ux_tMarketOrders_orderID ON qbnav_tMarketOrders (orderID);
)sql";

struct Step {
    int version;
    std::string sql;
};

std::vector<Step> Steps(db::Connection& con) {
    return {{1, Version1()},    {2, kVersion2}, {3, kVersion3}, {4, kVersion4}, {5, kVersion5},
            {6, Version6(con)}, {7, kVersion7}, {8, kVersion8}, {9, kVersion9}};
}

} // namespace

int SchemaVersion(db::Connection& con) {
    if (!con.HasTable("sysSchemaInfo")) return 0;
    auto rs = con.OpenRecordset("SELECT Value FROM sysSchemaInfo WHERE Name = 'version';");
    int version = rs->IsEOF() ? 0 : rs->Field("Value").ToLong();
    rs->Close();
    return version;
}

void CreateSchema(db::Connection& con) {
    int current = SchemaVersion(con);
    for (const Step& step : Steps(con)) {
        if (step.version <= current) continue;
        db::Transaction t(con);
        con.ExecuteNative(
            "CREATE TABLE IF NOT EXISTS sysSchemaInfo (Name TEXT PRIMARY KEY, Value TEXT);\n" +
            step.sql +
            "DELETE FROM sysSchemaInfo WHERE Name = 'version';\n"
            "INSERT INTO sysSchemaInfo (Name, Value) VALUES ('version', '" +
            std::to_string(step.version) + "');");
        t.Commit();
        current = step.version;
    }
}

} // namespace schema
