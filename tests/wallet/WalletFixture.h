// The fixture of the wallet import tests: the sandbox over a copy of the demo
// data set (whose wallet files a test may replace), an application over a real
// database with a few static rows, the demo key and the demo characters in
// memory, and counters of what the sandbox was asked.
#pragma once

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"
#include "support/ApiFixture.h"
#include "shell/cApplication.h"
#include "support/FileText.h"

#include <memory>
#include <string>
#include <vector>

class WalletTest : public ApiTest {
protected:
    static constexpr const char* kCorpKeyID = "2345678";
    static constexpr const char* kCorpVCode =
        "Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj";

    explicit WalletTest(std::vector<IniSetting> settings = {}) {
        StartSandbox();
        StartApplication(sandbox_->BaseUrl(), std::move(settings));
        Con().Execute("INSERT INTO invTypes (typeID, groupID, typeName, marketGroupID) VALUES "
                      "(34, 18, 'Tritanium', 1857);");
        Con().Execute("INSERT INTO staStations (stationID, stationName, solarSystemID, regionID) "
                      "VALUES (60003760, 'Jita IV - Moon 4 - Caldari Navy Assembly Plant', "
                      "30000142, 10000002);");
        key_ = std::make_unique<cEVEAPIKey>(Con());
        key_->SetEVEuserID(7001);
        key_->SetkeyIDChar(std::stoi(kKeyID));
        key_->SetvCodeChar(kVCode);
        key_->SetkeyIDCorp(std::stoi(kCorpKeyID));
        key_->SetvCodeCorp(kCorpVCode);
        ilsa_ = Character("Ilsa Tarn", 91830001);
        beren_ = Character("Beren Coldwater", 91830002);
    }

    std::unique_ptr<cEVEChar> Character(const std::string& name, int32_t id) {
        auto c = std::make_unique<cEVEChar>(Con());
        c->SetEVEuserID(7001);
        c->SetEVECharName(name);
        c->SetEVEcharID(id);
        c->SetEVECorpID(98123456);
        c->SetEVECorpName("Tarn Mercantile Exchange");
        return c;
    }

    // Replaces a document of the sandbox (path below its root).
    void WriteDocument(const std::string& path, const std::string& content) {
        WriteFileText(sandboxRoot_ / path, content);
    }
    // The form bodies the sandbox received for one path, in order.
    std::vector<std::string> Bodies(const std::string& path) const {
        std::vector<std::string> out;
        for (const std::string& line : SandboxRequests()) {
            const size_t tab = line.find('\t');
            const size_t tab2 = line.find('\t', tab + 1);
            const size_t tab3 = line.find('\t', tab2 + 1);
            if (line.compare(tab2 + 1, path.size(), path) == 0)
                out.push_back(line.substr(tab3 + 1));
        }
        return out;
    }
    long Count(const std::string& sql) { return QueryLong(sql); }
    static long QueryLong(db::Connection& con, const std::string& sql) {
        auto rs = con.OpenRecordset(sql);
        long v = rs->IsEOF() ? 0 : rs->Field(0).ToLong();
        rs->Close();
        return v;
    }
    long QueryLong(const std::string& sql) { return QueryLong(Con(), sql); }

    std::unique_ptr<cEVEAPIKey> key_;
    std::unique_ptr<cEVEChar> ilsa_, beren_;
};
