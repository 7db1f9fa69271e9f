// What the XML cache downloads through: the game API's transport and the
// price services' clients, each a small interface the cache is given, so that
// a test (or another source) can stand in for the network.
#pragma once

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

// Downloads one price-service document (query types 100 and 101): the
// services' own clients plug in here.
class PriceServiceDownloader {
public:
    virtual ~PriceServiceDownloader() = default;
    virtual bool GetXML(const std::string& url, const std::string& params, std::string& xml) = 0;
};
