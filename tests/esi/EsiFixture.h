// The fixture of the ESI download tests: the wallet fixture's sandbox (whose
// demo data set answers ESI too), an ESI session against it, and a token
// source that hands out the sandbox's demo token.
#pragma once

#include "esi/Session.h"
#include "shell/cApplication.h"
#include "wallet/WalletFixture.h"

#include <cctype>
#include <map>
#include <memory>
#include <string>

// The data path's tests alone: the sandbox's demo token (the login's own
// tests and the end-to-end test use tokens of a real login).
class DemoTokens : public esi::AccessTokens {
public:
    esi::TokenResult ForCharacter(int64_t characterID) override {
        ++asked[characterID];
        esi::TokenResult r;
        r.status = refused.count(characterID) ? esi::TokenResult::Status::LoginNeeded
                                              : esi::TokenResult::Status::Ok;
        if (r.Ok()) r.accessToken = "sandbox-demo-access-token";
        return r;
    }
    std::map<int64_t, int> asked;
    std::set<int64_t> refused;
};

// Every stored row of a table as one text a row, the columns that tell when
// or by whom it was imported left out, in a fixed order.
// A corporation transaction's acting member is in the XML rows only: ESI does
// not name it.
inline std::vector<std::string> Snapshot(db::Connection& con, const std::string& table,
                                         const std::string& order) {
    std::vector<std::string> rows;
    auto rs = con.OpenRecordset("SELECT * FROM " + table + " ORDER BY " + order + ";");
    for (; !rs->IsEOF(); rs->MoveNext()) {
        std::string row;
        const bool corporationTransaction =
            table == "qbnav_tWalletTransactions" && rs->Field("CharOrCorp").ToLong() == 2;
        for (long i = 0; i < rs->FieldCount(); ++i) {
            // names in lower case, as the server gives them
            std::string name = rs->FieldName(i);
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "id" || name == "dateimported") continue;
            if (corporationTransaction && (name == "characterid" || name == "charactername"))
                continue;
            const Variant v = rs->Field(i);
            row += name + "=" + (v.IsNull() ? std::string("NULL") : v.ToStringOrEmpty()) + " ";
        }
        rows.push_back(row);
    }
    rs->Close();
    return rows;
}

class EsiTest : public WalletTest {
protected:
    EsiTest() { session_ = MakeSession(sandbox_->BaseUrl()); }

    std::unique_ptr<esi::Session> MakeSession(const std::string& baseURL) {
        esi::Settings settings;
        settings.baseURL = baseURL;
        settings.userAgent = cApplication::AppNameVersion();
        settings.contact = appdefaults::DeveloperContact;
        settings.connectSeconds = 2;
        settings.receiveSeconds = 5;
        return std::make_unique<esi::Session>(Con(), settings, tokens_);
    }

    // The targets the sandbox was asked for whose path starts with path.
    std::vector<std::string> Targets(const std::string& path) const {
        std::vector<std::string> out;
        for (const std::string& line : SandboxRequests()) {
            const size_t tab = line.find('\t');
            const size_t tab2 = line.find('\t', tab + 1);
            const std::string target = line.substr(tab2 + 1, line.find('\t', tab2 + 1) - tab2 - 1);
            if (target.rfind(path, 0) == 0) out.push_back(target);
        }
        return out;
    }
    void PageSize(int rows) { WriteDocument("esi/page-size.txt", std::to_string(rows)); }

    DemoTokens tokens_;
    std::unique_ptr<esi::Session> session_;
};
