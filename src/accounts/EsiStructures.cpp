#include "accounts/EsiStructures.h"

#include "accounts/cEVEOutpost.h"
#include "esi/Mapping.h"
#include "esi/Session.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "staticdata/cEVEStation.h"

namespace esistructures {

std::string UnseenName(int64_t structureID) {
    return "Structure " + std::to_string(structureID);
}

void Store(esi::Session& session, const std::string& token, const std::set<int64_t>& ids) {
    static const char* const kTrace = "esistructures:Store->";
    db::Connection& con = session.Connection();
    for (int64_t id : ids) {
        if (!esi::IsStructureID(id) || !session.FirstLookAt(id)) continue;
        bool stored = false;
        try {
            cEVEStation station(con);
            stored = station.Load(id);
            // a structure named before keeps its row; an unseen one is asked again
            if (stored && station.stationName != UnseenName(id)) {
                session.RememberName(id, station.stationName);
                continue;
            }
        } catch (const std::exception& e) {
            Log().LogError(kTrace, e);
            con.GetErrors().Clear();
            session.LookAgain(id);
            continue;
        }
        const esi::Response answer =
            session.Transport().Get("/universe/structures/" + std::to_string(id), token);
        cEVEOutpost outpost(con);
        outpost.stationID = id;
        std::optional<esi::StructureInfo> info;
        if (answer.result == esi::Result::Ok) info = esi::Structure(answer.body);
        if (info) {
            outpost.stationName = info->name;
            outpost.solarSystemID = static_cast<int32_t>(info->solarSystemID);
            outpost.stationTypeID = static_cast<int32_t>(info->typeID);
            outpost.corporationID = static_cast<int32_t>(info->ownerID);
        } else if (answer.result == esi::Result::Forbidden ||
                   answer.result == esi::Result::NotFound) {
            // not on the structure's access list (or gone): known by its id alone
            outpost.stationName = UnseenName(id);
            session.RememberName(id, outpost.stationName);
            if (stored) continue;
        } else {
            // this one and the rest are asked for next time
            session.LookAgain(id);
            if (answer.result != esi::Result::Limited && answer.result != esi::Result::Stopped)
                session.LogOnce("ESI structure " + std::to_string(id) +
                                ": no answer now, asked again next time: " + answer.error);
            return;
        }
        if (outpost.Save())
            session.RememberName(id, outpost.stationName);
        else
            session.LookAgain(id);
    }
}

} // namespace esistructures
