// Keeps the table tRefType in step with the game API's list of journal
// reference types and looks names up by number for the journal import.
#pragma once

#include "platform/Database.h"
#include "platform/xml/Document.h"

#include <cstdint>
#include <string>

class cEVERefTypes {
public:
    // con: the application's connection (App().DBCon); apiBaseURL: the game
    // API's base URL (App().EVEApiBaseURL()).
    cEVERefTypes(db::Connection& con, std::string apiBaseURL);

    // Fetches the list through the XML cache (a valid stored copy serves
    // without a download and is imported again) and imports it. A failed
    // download imports nothing.
    void GetRefTypesXML();
    // Imports one document in one transaction; the number of the last row
    // processed, 0 when the text does not parse or has no rows. Stops after
    // the current row on Pause or Exit.
    int32_t ParseXML(const std::string& XML);
    // The same for a document already parsed (as the cache hands it on).
    int32_t ParseDocument(const xml::Document& doc);
    // The stored name, empty when the number is not in the table.
    std::string GetRefNameByID(int32_t refTypeID);

    // "/eve/RefTypes.xml.aspx" on the base URL.
    std::string RefTypesURL() const;

private:
    db::Connection& con_;
    std::string apiBaseURL_;
};
