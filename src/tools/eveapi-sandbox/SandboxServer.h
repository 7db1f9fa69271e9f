// The HTTP side of eveapi-sandbox: answers the game API and price-service
// endpoints from the fixture folder, checks keys, pages the wallet lists,
// plays the configured faults and logs every request.
#pragma once

#include "EsiRoutes.h"
#include "FaultRules.h"
#include "JsonPriceRoutes.h"
#include "PriceDocument.h"
#include "RequestLog.h"
#include "SandboxOptions.h"
#include "SsoRoutes.h"

#include <httplib.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>

class SandboxServer {
public:
    explicit SandboxServer(SandboxOptions options);

    // Binds to 127.0.0.1 and the configured port; the port bound, or -1 with
    // the reason in problem.
    int Bind(std::string& problem);
    // Answers requests until Stop; false when the server failed.
    bool Run();
    // Ends Run and cuts any fault delay short; callable from another thread.
    void Stop();

private:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/xml; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers = {};
    };

    void Handle(const httplib::Request& req, httplib::Response& res);
    void HandleControl(const httplib::Request& req, httplib::Response& res);
    // conditional: whether an If-None-Match may give 304.
    Answer BuildAnswer(const httplib::Request& req, bool conditional) const;
    // Waits the fault delay; false when the sandbox stops meanwhile.
    bool Delay(long ms);

    SandboxOptions options_;
    std::time_t started_; // the "${now}" of the fixture files
    RequestLog log_;
    FaultRules faults_;
    mutable PriceFileCache priceFiles_;
    JsonPriceRoutes jsonPrices_;
    SsoRoutes sso_; // the login service; its CheckBearer guards the ESI routes
    EsiRoutes esi_; // the game API's current routes (JSON)
    httplib::Server http_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
};
