// What the XML cache downloads through: the game API's transport and the
// price services' clients, each a small interface the cache is given, so that
// a test (or another source) can stand in for the network.
#pragma once

#include "platform/DateTime.h"
#include "platform/xml/Document.h"

#include <string>

// One game API download: POSTs params (already form-encoded) to url. True for
// a usable API document, whose text xml receives; every failure is logged by
// the transport and never raised.
class GameTransport {
public:
    virtual ~GameTransport() = default;
    virtual bool GetXML(const std::string& url, const std::string& params, std::string& xml) = 0;
    // After a GetXML that got a document: its "//eveapi/cachedUntil" and
    // "//eveapi/currentTime" texts (empty when it has none) ...
    virtual const std::string& CachedUntil() const = 0;
    virtual const std::string& CurrentTime() const = 0;
    // ... and the document itself, handed over so that nobody parses its text
    // again (an empty document when there is none).
    virtual xml::Document TakeDocument() = 0;
};

// What one price download brought: a new document, or word that the stored
// copy (whose ETag the request sent) is still the current one.
struct PriceDownload {
    enum class Result { Failed, Downloaded, NotModified };
    Result result = Result::Failed;
    std::string text; // the new document
    std::string etag; // the ETag of the new or renewed copy, when the service sends one
    // When the copy expires (local time); the zero date: the cache's own rule.
    DateTime validUntil;
};

// Downloads one price-service document (query types 100 to 103): the
// services' own clients plug in here.
class PriceServiceDownloader {
public:
    virtual ~PriceServiceDownloader() = default;
    virtual bool GetXML(const std::string& url, const std::string& params, std::string& xml) = 0;
    // The download the cache makes; storedETag: the ETag of the expired copy
    // of the request, empty when there is none. A service without ETags
    // downloads through GetXML.
    virtual PriceDownload Download(const std::string& url, const std::string& params,
                                   const std::string& storedETag);
};
