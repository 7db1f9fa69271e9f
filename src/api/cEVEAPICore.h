// One HTTP exchange with the game's XML API: POSTs a form body to an endpoint,
// waits for the answer in bounded waiting periods while the window stays
// responsive, and tells transport failures, HTTP errors, empty answers and API
// error documents from a usable answer. No cache and no storage of its own.
#pragma once

#include "api/Transport.h"
#include "platform/xml/Document.h"
#include "shell/ApiSettings.h"

#include <cstdint>
#include <string>

class cEVEAPICore : public GameTransport {
public:
    // settings: the time-outs of the game API, the proxy, the agent and contact.
    explicit cEVEAPICore(const ApiSettings& settings) : settings_(settings) {}

    // The number a failure of this class carries: the object-error base, plus
    // the API's own error code for an API error document.
    static constexpr long kObjectErrorBase = -2147221504;
    // Waiting periods per phase before the phase gives up.
    static constexpr int kAttempts = 6;

    // POSTs Params (already form-encoded, may be empty) to URL. True only for
    // HTTP status 200 with a non-empty XML document that is no API error. XML
    // receives the document's text whenever the status is 200 (also an error
    // document), otherwise it is left as it was. Every failure is logged here
    // (event 201) and never reaches the caller; a Pause or Exit during a wait
    // aborts the request and gives false without a log entry. The receive
    // time-out limits the whole answer; its six waiting periods share it.
    bool GetXML(const std::string& URL, const std::string& Params, std::string& XML) override;

    // The API error found by the last GetXML (0 and empty when none).
    int32_t ErrorCode() const { return errorCode_; }
    const std::string& ErrorText() const { return errorText_; }

    // The text of the answer's "//eveapi/cachedUntil" after a GetXML that got a
    // document (empty when it has none), so that the cache need not parse it again.
    const std::string& CachedUntil() const override { return cachedUntil_; }
    // The answer's "//eveapi/currentTime" (server time), read the same way.
    const std::string& CurrentTime() const override { return currentTime_; }

    // The parsed document of the last successful GetXML, handed over so that
    // nobody parses its text again (empty before, and after it was taken).
    xml::Document TakeDocument() override { return std::move(document_); }

private:
    ApiSettings settings_;
    int32_t errorCode_ = 0;
    std::string errorText_;
    std::string cachedUntil_;
    std::string currentTime_;
    xml::Document document_;
};
