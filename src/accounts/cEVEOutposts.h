// Downloads the game API's list of player-built outposts and conquerable
// stations and writes each into the static station table.
#pragma once

#include "platform/Database.h"
#include "platform/xml/Document.h"

#include <cstdint>
#include <string>

class cEVEOutposts {
public:
    // con: the application's connection (App().DBCon); apiBaseURL: the game
    // API's base URL (App().EVEApiBaseURL()).
    cEVEOutposts(db::Connection& con, std::string apiBaseURL);

    // Fetches the list through the XML cache (a valid stored copy serves
    // without a download and is imported again) and imports it. A failed
    // download imports nothing.
    void GetOutpostsXML();
    // Imports one document in one transaction; the number of rows processed,
    // 0 when the text does not parse or has no rows. Stops after the current
    // row on Pause or Exit. Rows are never deleted.
    int32_t ParseXML(const std::string& XML);
    // The same for a document already parsed (as the cache hands it on).
    int32_t ParseDocument(const xml::Document& doc);

    // "/eve/ConquerableStationList.xml.aspx" on the base URL.
    std::string OutpostsURL() const;

private:
    db::Connection& con_;
    std::string apiBaseURL_;
};
