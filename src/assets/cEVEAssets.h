// The asset import: downloads the asset tree of a character or of its
// corporation through the XML cache and replaces that owner's rows with one
// row per item, each linked to the item that contains it and placed in a
// station, solar system and region.
#pragma once

#include "api/DocumentImport.h"
#include "api/ImportProgress.h"
#include "api/TreeStream.h"
#include "api/cXMLCacheFile.h"
#include "platform/Database.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class cEVEAPIKey;
class cEVEChar;
class cEVEAsset;
namespace esi {
class Session;
}

class cEVEAssets {
public:
    // con: the application's connection; settings: the game API's base URL
    // and what its transport is made with.
    cEVEAssets(db::Connection& con, const ApiSettings& settings);

    // Downloads the character's personal assets (query type 13) or its
    // corporation's (14) and, when the document is new, replaces the owner's
    // rows with it in one transaction. A document that does not parse, has no
    // rowset, or whose import Pause, Exit or a failure cut short leaves the
    // owner's rows as they were and lets the cached copy expire, so that the
    // next call imports it. Rows that cannot be read are skipped and logged
    // with their text; the others replace the owner's rows, unless none could
    // be stored (the owner keeps its rows), and the download counts as failed
    // with its copy left expired. True when the rows were replaced completely
    // or the still valid stored copy needed no import. No key (424) and database errors of
    // the cache lookup pass to the caller.
    bool GetAssetListCharXML(const cEVEAPIKey* key, const cEVEChar& chr);
    bool GetAssetListCorpXML(const cEVEAPIKey* key, const cEVEChar& chr);

    // Imports one document as personal (1) or corporation (2) assets in one
    // transaction, without deleting anything first (an import cut short rolls
    // back); the number of nodes read (AssetCount), 0 when the text does not
    // parse or has no rowset. Nothing is raised.
    int32_t ParseXML(const std::string& XML, int32_t CharOrCorp, const cEVEAPIKey& key,
                     const cEVEChar& chr);
    // The same, with how the walk ended. The text is read as it streams by:
    // no document tree is built, so memory grows with the rows, not the text.
    docimport::Outcome ParseText(std::string_view text, int32_t CharOrCorp, const cEVEAPIKey& key,
                                 const cEVEChar& chr);

    // Places the asset by a location id: an office (66xxxxxx, 67xxxxxx) or a
    // station gives the station with its solar system and region, when the
    // station table knows it; a solar system or celestial gives the solar
    // system and region that mapDenormalize holds for it. Otherwise the asset
    // keeps its place. Failures are logged.
    void RealLocationFromLocationID(int64_t LocationID, cEVEAsset& asset);

    // An owner's rows: personal assets of a character, corporation assets
    // imported through an account. False on an error (logged).
    bool DeleteEVEAssetsForCharID(int32_t EVEUserID, int32_t CharacterID);
    bool DeleteEVEAssetsForCorpID(int32_t EVEUserID, int32_t CorpID);

    // Where the count events go (not owned): (kStart, 0) before each download,
    // (kPage, AssetCount) for each node read (items and contents lists alike).
    void SetProgress(ImportProgress* progress) { progress_ = progress; }
    // Raises one count event (the ESI walk of the kind raises them here too).
    void Count(int32_t eType, int32_t lValue) {
        if (progress_) progress_->Count(ImportProgress::Kind::Assets, eType, lValue);
    }
    int32_t AssetCount() const { return assetCount_; }

    std::string CharAssetsURL() const;
    std::string CorpAssetsURL() const;

    // Where an item is: its station, solar system and region.
    struct Place {
        int64_t stationID = 0;
        int32_t solarSystemID = 0;
        int32_t regionID = 0;
    };

    // The assets of a character added by an EVE login (mode 1) or of its
    // corporation (2), from ESI: every page of the list, its flat items made
    // into the tree the XML lists carried, the owner's rows replaced in one
    // transaction as the XML import does. True when the rows were replaced or
    // the list had not changed; a missing corporation role is logged once a
    // cycle and is no failure.
    bool GetAssetListESI(esi::Session& session, const cEVEChar& chr, int32_t mode);
    // The import of a mapped list (ESI's, made into a tree) as personal (1) or
    // corporation (2) assets in one transaction, without deleting anything first.
    docimport::Outcome ImportAssetTree(const docimport::FieldTree& tree, int32_t mode,
                                       const cEVEChar& chr);

private:
    // The import of one owner's tree from either source: the text of an XML
    // list (streamed) or a tree mapped from another source.
    docimport::Outcome ImportTree(int32_t CharOrCorp, int32_t EVEUserID, const cEVEChar& chr,
                                  std::string_view text, const docimport::FieldTree* tree);
    bool Download(const std::string& url, const std::string& params, int32_t queryType,
                  int32_t charOrCorp, const cEVEAPIKey& key, const cEVEChar& chr);
    // Known: the place was set from the static data; Unknown: it knows no
    // station or place of the location; Kept: the place stays (location 0, or
    // a failure, logged).
    enum class Located { Known, Unknown, Kept };
    Located Locate(int64_t locationID, Place& place);

    db::Connection& con_;
    ImportProgress* progress_ = nullptr;
    std::string apiBaseURL_;
    ApiSettings settings_;
    cXMLCacheFile oXMLCache;
    bool newData_ = true;
    int32_t assetCount_ = 0;
    long storedItems_ = 0; // item rows the current import stored
};
