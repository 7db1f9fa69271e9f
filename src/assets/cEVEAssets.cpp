#include "assets/cEVEAssets.h"

#include "accounts/EsiStructures.h"
#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "api/ApiCodes.h"
#include "api/RowReader.h"
#include "api/TreeStream.h"
#include "assets/cEVEAsset.h"
#include "esi/Mapping.h"
#include "esi/Session.h"
#include "platform/Hooks.h"
#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/RunControl.h"
#include "shell/cAppLog.h"
#include "staticdata/ImportLookups.h"
#include "staticdata/cEVEStation.h"
#include "valuation/cEVEItemValues.h"
#include "wallet/WalletSupport.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int32_t kQueryCharAssets = querytype::kCharAssets,
                  kQueryCorpAssets = querytype::kCorpAssets;
constexpr const char* kRowTrace = "cEVEAssets:ParseXMLRow->";
constexpr const char* kParseTrace = "cEVEAssets:ParseXML->";
constexpr const char* kLocationTrace = "cEVEAssets:RealLocationFromLocationID->";

// What a node of the tree hands its children: a row is the owner of its
// contents list and places it where it is itself; a contents list hands its
// owner on, so that every row of the list gets the same owner.
struct TreeContext {
    bool isItem = false;       // the node is an item row (a list stores nothing)
    int64_t itemID = -1;       // the owner of the contents below; -1 at the top
    int64_t itemIDParent = -1; // the item's own container
    int64_t locationID = 0;
    cEVEAssets::Place place;
    int32_t typeID = 0, quantity = 0, rawQuantity = 0, flag = 0, singleton = 0;
};

bool Replaced(const docimport::Outcome& o) {
    return o.Completed() &&
           (o.shape == docimport::Shape::Rows || o.shape == docimport::Shape::NoRows);
}

// A row's attributes for the log: enough to find it in the document.
std::string RowText(RowReader& row) {
    constexpr size_t kMost = 60;
    std::string text = "<row";
    for (const char* name :
         {"itemID", "locationID", "typeID", "quantity", "flag", "singleton", "rawQuantity"}) {
        const std::string_view value = row.View(name);
        if (!value.empty())
            text += std::string(" ") + name + "=\"" + std::string(value.substr(0, kMost)) +
                    (value.size() > kMost ? "..." : "") + "\"";
    }
    return text + ">";
}

// The end of an import whose item could not be stored.
docimport::WalkAborted NotStored(int64_t itemID) {
    return docimport::WalkAborted(errnum::DbSqlError, "Tarnfetch",
                                  "Item " + std::to_string(itemID) + " could not be stored");
}

// Logs that a location or item type is unknown, the first time this import meets it.
void NoteUnknown(std::set<int64_t>& seen, int64_t id, const std::string& what,
                 const cEVEChar& chr) {
    if (seen.insert(id).second)
        Log().WriteLog(logevent::InfoMsg, "Assets of " + chr.EVECharName() + ": " +
                                              std::to_string(id) + " " + what + ".");
}

} // namespace

cEVEAssets::cEVEAssets(db::Connection& con, const ApiSettings& settings)
    : con_(con), apiBaseURL_(settings.eveApiBaseURL), settings_(settings),
      oXMLCache(con, settings) {
    oXMLCache.SetStoring(cXMLCacheFile::Storing::WithImport);
    oXMLCache.CacheState = [this](int32_t state) {
        if (state == 0) newData_ = true;
        if (state == 1) newData_ = false;
    };
}

std::string cEVEAssets::CharAssetsURL() const {
    return apiBaseURL_ + "/char/AssetList.xml.aspx";
}

std::string cEVEAssets::CorpAssetsURL() const {
    return apiBaseURL_ + "/corp/AssetList.xml.aspx";
}

bool cEVEAssets::GetAssetListCharXML(const cEVEAPIKey* key, const cEVEChar& chr) {
    static const char* const kTrace = "cEVEAssets:GetAssetListCharXML->";
    Log().Trace(kTrace, TypeTag{"cEVEAPIKey"}, TypeTag{"cEVEChar"});
    const cEVEAPIKey& k = walletsupport::RequireKey(key, kTrace);
    return Download(CharAssetsURL(),
                    k.CharKeyParams() + "&characterID=" + std::to_string(chr.EVEcharID()),
                    kQueryCharAssets, 1, k, chr);
}

bool cEVEAssets::GetAssetListCorpXML(const cEVEAPIKey* key, const cEVEChar& chr) {
    static const char* const kTrace = "cEVEAssets:GetAssetListCorpXML->";
    Log().Trace(kTrace, TypeTag{"cEVEAPIKey"}, TypeTag{"cEVEChar"});
    const cEVEAPIKey& k = walletsupport::RequireKey(key, kTrace);
    return Download(CorpAssetsURL(), k.CorpKeyParams(), kQueryCorpAssets, 2, k, chr);
}

bool cEVEAssets::Download(const std::string& url, const std::string& params, int32_t queryType,
                          int32_t charOrCorp, const cEVEAPIKey& key, const cEVEChar& chr) {
    Count(countevent::kStart, 0);
    if (!oXMLCache.GetXML(url, params, queryType)) return false;
    if (!newData_) {
        // the stored copy is still valid; its rows came in with its download
        newData_ = true;
        return true;
    }
    // the list is read from its text: the transport's tree of it goes first
    oXMLCache.DropDocument();
    {
        // the owner's old rows go only together with the new ones coming in
        db::Transaction replace(con_);
        const bool deleted = charOrCorp == ownerkind::kCharacter
                                 ? DeleteEVEAssetsForCharID(chr.EVEuserID(), chr.EVEcharID())
                                 : DeleteEVEAssetsForCorpID(chr.EVEuserID(), chr.EVECorpID());
        assetCount_ = 0;
        storedItems_ = 0;
        docimport::Outcome outcome;
        if (deleted) {
            Log().Trace(kParseTrace, oXMLCache.XMLFile(), charOrCorp, TypeTag{"cEVEAPIKey"},
                        TypeTag{"cEVEChar"});
            outcome = ParseText(oXMLCache.XMLFile(), charOrCorp, key, chr);
        }
        // a list none of whose rows could be stored leaves the owner its rows
        const bool nothingStored = outcome.failedRows > 0 && storedItems_ == 0;
        if (deleted && Replaced(outcome) && !nothingStored) {
            try {
                // a list with rows skipped is not complete: its copy stays
                // expired, so that each update tries it again (and says so)
                if (outcome.failedRows == 0) oXMLCache.StoreNewCopy();
                replace.Commit();
                if (outcome.failedRows == 0) return true;
                Log().WriteLog(logevent::InfoMsg,
                               "The asset list " + url + " of " + chr.EVECharName() + ": " +
                                   std::to_string(outcome.failedRows) +
                                   " rows could not be stored (see the log before); the others "
                                   "replace the previous rows.");
                oXMLCache.KeepNewCopyExpired();
                return false;
            } catch (const std::exception& e) {
                Log().LogError(kParseTrace, e);
            }
        }
    }
    // the request text names the verification code: the address alone
    Log().WriteLog(logevent::InfoMsg, "The asset list " + url + " of " + chr.EVECharName() +
                                          " was not imported; the previous rows stay and the "
                                          "next update imports it again.");
    oXMLCache.KeepNewCopyExpired();
    return false;
}

bool cEVEAssets::GetAssetListESI(esi::Session& session, const cEVEChar& chr, int32_t mode) {
    Log().Trace("cEVEAssets:GetAssetListESI->", TypeTag{"cEVEChar"}, mode);
    Count(countevent::kStart, 0);
    const std::optional<std::string> token = session.Token(chr.EVEcharID());
    if (!token) return false;
    if (mode == 2 && !session.MayAskCorporation(chr.EVEcharID(), chr.EVECharName(), *token,
                                                "assets", {"Director"}))
        return true;
    const esi::CacheRequest request{(mode == 1
                                         ? "/characters/" + std::to_string(chr.EVEcharID())
                                         : "/corporations/" + std::to_string(chr.EVECorpID())) +
                                        "/assets",
                                    "", chr.EVEcharID(), esi::kAssets};
    std::vector<esi::CachedAnswer> pages;
    std::vector<esi::AssetItem> items;
    const esi::WalkEnd end = esi::WalkPages(
        session, request, *token,
        [&](const esi::CachedAnswer& answer, int32_t page) {
            // a list that started again: its first pages are read anew
            if (page == 1) {
                pages.clear();
                items.clear();
            }
            std::string error;
            std::optional<std::vector<esi::AssetItem>> list = esi::Assets(answer.body, error);
            if (!list) {
                Log().WriteLog(logevent::XMLError, "ESI assets " + request.path + ": " + error);
                CountDownloadFailure();
                return esi::PageVerdict::Fail;
            }
            items.insert(items.end(), std::make_move_iterator(list->begin()),
                         std::make_move_iterator(list->end()));
            pages.push_back(answer);
            return esi::PageVerdict::Next;
        },
        false);
    if (end == esi::WalkEnd::Unchanged) return true;
    if (end == esi::WalkEnd::Forbidden) {
        session.LogOnce(chr.EVECharName() +
                        (mode == 2 ? std::string(": ESI refused the assets of the corporation: "
                                                 "the character lacks the corporation role "
                                                 "Director")
                                   : std::string(": ESI refused the assets: the login lacks "
                                                 "its scope")));
        return true;
    }
    if (end != esi::WalkEnd::Complete) return false;

    std::set<std::string> unknown;
    const docimport::FieldTree tree = esi::AssetTree(items, unknown);
    // the structures the top items are in, placed before the rows come in
    std::set<int64_t> structures;
    for (size_t i : tree.top)
        if (esi::IsStructureID(items[i].locationID)) structures.insert(items[i].locationID);
    esistructures::Store(session, *token, structures);
    for (const std::string& text : unknown)
        session.LogOnce("ESI assets: unknown value \"" + text + "\" (stored as flag 0)");
    // the list is read from its text: the transport's tree of it goes first
    oXMLCache.DropDocument();
    {
        // the owner's old rows go only together with the new ones coming in
        db::Transaction replace(con_);
        const bool deleted = mode == 1 ? DeleteEVEAssetsForCharID(chr.EVEuserID(), chr.EVEcharID())
                                       : DeleteEVEAssetsForCorpID(chr.EVEuserID(), chr.EVECorpID());
        assetCount_ = 0;
        if (deleted && Replaced(ImportAssetTree(tree, mode, chr))) {
            try {
                replace.Commit();
                // the pages are good only now that their rows are in
                for (const esi::CachedAnswer& page : pages)
                    session.Cache().Store(page);
                return true;
            } catch (const std::exception& e) {
                Log().LogError(kParseTrace, e);
            }
        }
    }
    Log().WriteLog(logevent::InfoMsg, "The ESI asset list " + request.path + " of " +
                                          chr.EVECharName() +
                                          " was not imported; the previous rows stay and the "
                                          "next update imports it again.");
    return false;
}

docimport::Outcome cEVEAssets::ImportAssetTree(const docimport::FieldTree& tree, int32_t mode,
                                               const cEVEChar& chr) {
    return ImportTree(mode, chr.EVEuserID(), chr, {}, &tree);
}

int32_t cEVEAssets::ParseXML(const std::string& XML, int32_t CharOrCorp, const cEVEAPIKey& key,
                             const cEVEChar& chr) {
    Log().Trace(kParseTrace, XML, CharOrCorp, TypeTag{"cEVEAPIKey"}, TypeTag{"cEVEChar"});
    const docimport::Shape shape = ParseText(XML, CharOrCorp, key, chr).shape;
    // a text found broken on the way stores nothing and counts nothing
    if (shape == docimport::Shape::NotParsed) assetCount_ = 0;
    return shape == docimport::Shape::NoRowset ? 0 : assetCount_;
}

docimport::Outcome cEVEAssets::ParseText(std::string_view text, int32_t CharOrCorp,
                                         const cEVEAPIKey& key, const cEVEChar& chr) {
    return ImportTree(CharOrCorp, key.EVEuserID(), chr, text, nullptr);
}

docimport::Outcome cEVEAssets::ImportTree(int32_t CharOrCorp, int32_t EVEUserID,
                                          const cEVEChar& chr, std::string_view text,
                                          const docimport::FieldTree* tree) {
    // one record for the whole walk: the owner is the same for every item
    cEVEAsset asset(con_);
    asset.CharOrCorp = static_cast<uint8_t>(
        CharOrCorp == ownerkind::kCorporation ? ownerkind::kCorporation : ownerkind::kCharacter);
    asset.corpID = CharOrCorp == ownerkind::kCorporation ? chr.EVECorpID() : -1;
    asset.corpName = CharOrCorp == ownerkind::kCorporation ? chr.EVECorpName() : std::string();
    asset.EVEUserID = EVEUserID;
    asset.characterID = chr.EVEcharID();
    asset.characterName = chr.EVECharName();
    asset.HexID = chr.HexID();
    ImportLookups lookups(con_);
    asset.UseLookups(&lookups);
    cEVEItemValues values(con_, settings_);
    // what the static data lacks is logged once per import
    std::set<int64_t> unknownPlaces, unknownTypes;
    // what it has is read once per import: the places of locations, and the
    // item types that have values
    std::unordered_map<int64_t, Place> places;
    std::unordered_set<int32_t> valued;

    docimport::StreamHandlers<TreeContext> handlers;
    // the row whose reading failed, for the log
    std::string failedRow;
    std::function<std::optional<TreeContext>(RowReader&, const TreeContext&)> enterRow =
        [&](RowReader& row, const TreeContext& parent) {
            // the attributes in the order the API writes them
            const int64_t itemID = row.Decimal("itemID").Whole();
            if (itemID == 0) {
                // a contents list: its rows belong to the list's owner
                TreeContext list = parent;
                list.isItem = false;
                return std::optional<TreeContext>(list);
            }
            TreeContext self;
            self.isItem = true;
            self.itemID = itemID;
            self.itemIDParent = parent.itemID;
            self.locationID = row.Decimal("locationID").Whole();
            self.typeID = row.Long("typeID");
            self.quantity = row.Long("quantity");
            self.flag = row.Long("flag");
            self.singleton = row.Long("singleton");
            self.rawQuantity = row.Long("rawQuantity");
            // contents are where their container is, at any depth
            self.place = parent.place;
            Log().Trace(kLocationTrace, self.locationID, TypeTag{"cEVEAsset"});
            if (auto known = places.find(self.locationID); known != places.end()) {
                self.place = known->second;
            } else {
                const Located where = Locate(self.locationID, self.place);
                if (where == Located::Known) places.emplace(self.locationID, self.place);
                if (where == Located::Unknown)
                    NoteUnknown(unknownPlaces, self.locationID,
                                "is neither a station nor a place the static data knows; its items "
                                "are stored without a station",
                                chr);
            }
            return std::optional<TreeContext>(self);
        };
    // an owner without rows when the walk begins (its old rows deleted, or a
    // first import) has only the rows the walk stores: no lookup for the others
    ItemIDSet storedHere;
    bool ownerChecked = false;
    handlers.leave = [&](const TreeContext& self) {
        if (!self.isItem) return;
        if (!ownerChecked) {
            ownerChecked = true;
            try {
                if (!asset.OwnerHasRows()) {
                    asset.UseStoredItems(&storedHere);
                    // new rows only: many go into one insert
                    asset.GatherInserts(true);
                }
            } catch (const std::exception&) {
                // each save looks for itself, and logs what fails
                con_.GetErrors().Clear();
            }
        }
        asset.ID = 0;
        asset.itemID = self.itemID;
        asset.itemIDParent = self.itemIDParent;
        asset.locationID = self.locationID;
        asset.stationID = self.place.stationID;
        asset.solarSystemID = self.place.solarSystemID;
        asset.regionID = self.place.regionID;
        asset.typeID = self.typeID;
        asset.quantity = self.quantity;
        asset.rawQuantity = self.rawQuantity;
        asset.flag = self.flag;
        asset.singleton = self.singleton;
        if (!asset.Save(true)) throw NotStored(asset.FailedItem());
        ++storedItems_;
        if (asset.groupID == -1)
            NoteUnknown(unknownTypes, self.typeID, "is an item type the static data lacks", chr);
        if (valued.count(self.typeID) == 0) {
            if (values.IVExistsForTypeID(self.typeID))
                valued.insert(self.typeID);
            else
                values.SetIVForTypeID(self.typeID, Money());
        }
    };
    handlers.finished = [&] {
        if (!asset.Flush()) throw NotStored(asset.FailedItem());
    };
    handlers.enter = [&](RowReader& row, const TreeContext& parent) {
        failedRow.clear();
        try {
            return enterRow(row, parent);
        } catch (...) {
            failedRow = RowText(row);
            throw;
        }
    };
    // a node's count and event come before the stop check that its number may bring
    handlers.counted = [&] {
        Log().Trace(kRowTrace, TypeTag{"IXMLDOMElement"}, TypeTag{"cEVEAsset"});
        ++assetCount_;
        Count(countevent::kPage, assetCount_);
    };
    handlers.failed = [&](const std::exception& e, const TreeContext& parent) {
        const RuntimeError r = RuntimeError::From(e);
        Log().WriteLog(logevent::ApplicationError,
                       kRowTrace + std::to_string(r.Number()) + ", " + r.Source() + ", " +
                           r.Description() + ", " + std::to_string(parent.itemID) +
                           (failedRow.empty() ? std::string() : ", row skipped: " + failedRow));
        failedRow.clear();
    };

    docimport::Outcome outcome =
        tree ? docimport::WalkFieldTree<TreeContext>(con_, *tree, TreeContext{}, {}, handlers)
             : docimport::StreamTree<TreeContext>(con_, text, TreeContext{}, {}, handlers);
    if (outcome.failure) Log().LogError(kParseTrace, *outcome.failure);
    return outcome;
}

cEVEAssets::Located cEVEAssets::Locate(int64_t L, Place& place) {
    try {
        int64_t station = 0;
        if (L >= 66000000 && L <= 66999999)
            station = L - 6000001; // an office in a station
        else if (L >= 67000000 && L <= 67999999)
            station = L - 6000000; // an office in an outpost
        else if (L >= 60000000)
            station = L;
        if (station == 0) {
            // a solar system or celestial; 0 is the location of items inside others
            if (L == 0) return Located::Kept;
            auto rs = con_.OpenRecordset(
                "SELECT solarSystemID, regionID FROM mapDenormalize WHERE itemID = " +
                std::to_string(L) + ";");
            bool known = false;
            if (!rs->IsEOF()) {
                const Variant system = rs->Field("solarSystemID"), region = rs->Field("regionID");
                const int32_t s = system.IsNull() ? 0 : system.ToLong();
                const int32_t r = region.IsNull() ? 0 : region.ToLong();
                known = s != 0 && r != 0;
                if (known) place = Place{0, s, r};
            }
            rs->Close();
            return known ? Located::Known : Located::Unknown;
        }
        // a player structure is in the station table once its place is known;
        // another large id (an item used as a location) is no station
        cEVEStation s(con_);
        if (!s.Load(station)) return Located::Unknown;
        place = Place{s.stationID, s.solarsystemID, s.regionID};
        return Located::Known;
    } catch (const std::exception& e) {
        const RuntimeError r = RuntimeError::From(e);
        Log().WriteLog(logevent::ApplicationError, kLocationTrace + std::to_string(r.Number()) +
                                                       ", " + r.Source() + ", " + r.Description() +
                                                       ", " + std::to_string(L));
        con_.GetErrors().Clear();
    }
    return Located::Kept;
}

void cEVEAssets::RealLocationFromLocationID(int64_t LocationID, cEVEAsset& asset) {
    Log().Trace(kLocationTrace, LocationID, TypeTag{"cEVEAsset"});
    Place place{asset.stationID, asset.solarSystemID, asset.regionID};
    Locate(LocationID, place);
    asset.stationID = place.stationID;
    asset.solarSystemID = place.solarSystemID;
    asset.regionID = place.regionID;
}

bool cEVEAssets::DeleteEVEAssetsForCharID(int32_t EVEUserID, int32_t CharacterID) {
    static const char* const kTrace = "cEVEAssets:DeleteEVEAssetsForCharID->";
    Log().Trace(kTrace, EVEUserID, CharacterID);
    record::SaveOptions options;
    options.logStatementOnError = true;
    return record::RunCommand(
        con_,
        "DELETE * FROM " + cEVEAsset::TableName() +
            " WHERE EVEUserID = ? AND characterID = ? AND CharOrCorp = " + "1" + ";",
        {{"EVEUserID", db::DataType::Integer, Variant(EVEUserID)},
         {"characterID", db::DataType::Integer, Variant(CharacterID)}},
        0, kTrace, options);
}

bool cEVEAssets::DeleteEVEAssetsForCorpID(int32_t EVEUserID, int32_t CorpID) {
    static const char* const kTrace = "cEVEAssets:DeleteEVEAssetsForCorpID->";
    Log().Trace(kTrace, EVEUserID, CorpID);
    record::SaveOptions options;
    options.logStatementOnError = true;
    // one set of rows per corporation, whichever member's account downloads it
    return record::RunCommand(
        con_, "DELETE * FROM " + cEVEAsset::TableName() + " WHERE corpID = ? AND CharOrCorp = 2;",
        {{"corpID", db::DataType::Integer, Variant(CorpID)}}, 0, kTrace, options);
}
