#!/usr/bin/env python3
"""The peer the imports are measured against: a plain script that imports one
document into the same database file with ElementTree, executemany and one
transaction, as anyone would write it in an afternoon.

    peer_import.py journal|transactions|assets DOCUMENT DATABASE

Prints the seconds from the text in memory to the commit, and the peak
resident memory of the process in kB."""
import resource
import sqlite3
import sys
import time
import xml.etree.ElementTree as ET

CHAR_ID, CHAR_NAME, USER_ID, WALLET, HEX_ID = 91830001, "Ilsa Tarn", 7001, 1000, "1B5957D936F1"
IMPORTED = "2011-03-01 10:00:01"


def rows_of(root):
    return root.find("result/rowset")


def journal(db, root):
    rows = []
    for r in rows_of(root):
        when = r.get("date")
        unique = "".join(c for c in when if c.isdigit()) + r.get("refID")
        rows.append((when, when, int(r.get("refID")), unique, int(r.get("refTypeID")),
                     r.get("ownerName1"), int(r.get("ownerID1")), r.get("ownerName2"),
                     int(r.get("ownerID2")), r.get("argName1"), int(r.get("argID1")),
                     float(r.get("amount")), float(r.get("balance")), r.get("reason"),
                     IMPORTED, USER_ID, 1, CHAR_ID, CHAR_NAME, WALLET, -1, "", HEX_ID))
    db.executemany(
        "INSERT INTO qbnav_tWalletJournal (journalDateTimeStr, journalDateTime, refID, "
        "refIDUnique, refTypeID, ownerName1, ownerID1, ownerName2, ownerID2, argName1, argID1, "
        "amount, balance, reason, DateImported, EVEUserID, CharOrCorp, characterID, "
        "characterName, WalletID, corpID, corpName, HexID) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    return len(rows)


def transactions(db, root):
    stations = {s: (y, g) for s, y, g in
                db.execute("SELECT stationID, solarSystemID, regionID FROM staStations")}
    types = {t: (g, m) for t, g, m in
             db.execute("SELECT typeID, groupID, marketGroupID FROM invTypes")}
    rows = []
    for r in rows_of(root):
        when = r.get("transactionDateTime")
        station, type_id = int(r.get("stationID")), int(r.get("typeID"))
        system, region = stations.get(station, (-1, -1))
        group, market = types.get(type_id, (-1, -1))
        rows.append((when, when, int(r.get("transactionID")), int(r.get("quantity")), type_id,
                     group, market, float(r.get("price")), int(r.get("clientID")),
                     r.get("clientName"), CHAR_ID, CHAR_NAME, station, system, region,
                     2 if r.get("transactionType") == "buy" else 1,
                     2 if r.get("transactionFor") == "corporation" else 1, IMPORTED, USER_ID,
                     WALLET, 1, -1, "", HEX_ID))
    db.executemany(
        "INSERT INTO qbnav_tWalletTransactions (TransactionDateTimeStr, TransactionDateTime, "
        "TransactionID, Quantity, TypeID, groupID, marketGroupID, Price, ClientID, ClientName, "
        "CharacterID, CharacterName, StationID, solarSystemID, regionID, TransactionType, "
        "TransactionFor, DateImported, EVEUserID, WalletID, CharOrCorp, corpID, corpName, HexID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    return len(rows)


def assets(db, root):
    stations = {s: (y, g) for s, y, g in
                db.execute("SELECT stationID, solarSystemID, regionID FROM staStations")}
    places = {i: (y, g) for i, y, g in
              db.execute("SELECT itemID, solarSystemID, regionID FROM mapDenormalize")}
    groups = dict(db.execute("SELECT typeID, groupID FROM invTypes"))
    valued = {t for (t,) in db.execute("SELECT DISTINCT typeID FROM qbnav_tItemValue")}
    rows = []

    def locate(location):
        if 66000000 <= location <= 66999999:
            station = location - 6000001
        elif 67000000 <= location <= 67999999:
            station = location - 6000000
        elif location >= 60000000:
            station = location
        else:
            system, region = places.get(location, (0, 0))
            return 0, system, region
        system, region = stations.get(station, (-1, -1))
        return station, system, region

    def walk(rowset, parent, place):
        for r in rowset:
            item = int(r.get("itemID"))
            type_id = int(r.get("typeID"))
            location = int(r.get("locationID", "0"))
            here = locate(location) if location else place
            for contents in r:
                walk(contents, item, here)
            rows.append((item, parent, location, here[0], here[1], here[2], type_id,
                         groups.get(type_id, -1), int(r.get("quantity")),
                         int(r.get("rawQuantity", "0")), int(r.get("flag")),
                         int(r.get("singleton")), CHAR_ID, CHAR_NAME, USER_ID, -1, "", 1, HEX_ID))

    walk(rows_of(root), -1, (0, 0, 0))
    db.executemany(
        "INSERT INTO qbnav_tAssets (itemID, itemIDParent, locationID, stationID, solarSystemID, "
        "regionID, typeID, groupID, quantity, rawQuantity, flag, singleton, characterID, "
        "characterName, EVEUserID, corpID, corpName, CharOrCorp, HexID) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
    new_types = sorted({r[6] for r in rows} - valued)
    db.executemany(
        "INSERT INTO qbnav_tItemValue (typeID, ItemValue, ValueSource, ValueType, "
        "ValueDateTime, UserSet) VALUES (?, 0, ?, ?, ?, 1)",
        [(t, source, kind, IMPORTED) for t in new_types for source in (0, 1)
         for kind in range(6)])
    return len(rows)


def main():
    kind, document, database = sys.argv[1:4]
    with open(document, "rb") as f:
        text = f.read()
    db = sqlite3.connect(database, isolation_level=None)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=NORMAL")
    start = time.perf_counter()
    root = ET.fromstring(text)
    db.execute("BEGIN IMMEDIATE")
    count = {"journal": journal, "transactions": transactions, "assets": assets}[kind](db, root)
    db.execute("COMMIT")
    seconds = time.perf_counter() - start
    db.close()
    print(seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, count)


if __name__ == "__main__":
    main()
