// The price services on 127.0.0.1 for the valuation tests: EVE Central's
// marketstat (POST), EVE Marketdata's item_prices (GET), the market
// aggregates (GET /aggregates/) answer every requested type with figures made
// from its id, and ESI's market prices (GET /markets/prices) every type of
// its list, unless the test says a type is missing, gives one figure a text
// of its own, or makes every answer fail. ESI's answer carries an ETag (its
// version) and an Expires by the server's clock, which the test sets.
#pragma once

#include "support/LocalHttpServer.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The test thread changes and reads the state while the server's own threads answer, so every
// access goes through mutex_. Each handler first records the request, then builds the full answer
// and, save for an ETag match, passes it to Send, where the chosen fault takes effect. Requests
// that end in a fault are therefore recorded too.
class PriceServer {
public:
    // Only NotFound changes the status; the other faults arrive as successful answers with a
    // damaged, foreign or late body.
    enum class Fault { None, NotFound, Html, Xhtml, Truncated, EmptyBody, Slow };

    // The query is the raw text after the question mark, without percent decoding.
    struct Seen {
        std::string method, path, body, query, userAgent, contentType;
        // The default lets Answer leave this field out; only the JSON services fill it in.
        std::string ifNoneMatch = "";
    };

    // The two flags choose the service within each handler pair. The handlers keep this pointer,
    // so the object must stay where it was built; the mutex member already rules out copying.
    PriceServer()
        : server_([this](httplib::Server& s) {
              s.Post("/api/marketstat", [this](const httplib::Request& req,
                                               httplib::Response& res) { Answer(req, res, true); });
              s.Get("/api/item_prices.xml",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        Answer(req, res, false);
                    });
              s.Get("/aggregates/", [this](const httplib::Request& req, httplib::Response& res) {
                  AnswerJson(req, res, true);
              });
              s.Get("/markets/prices", [this](const httplib::Request& req, httplib::Response& res) {
                  AnswerJson(req, res, false);
              });
          }) {}

    std::string BaseUrl() const { return server_.BaseUrl(); }

    std::vector<Seen> Requests() {
        // Returns a copy made under the lock, so the caller can walk through it while further
        // requests come in.
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // The type ids of each request, in order.
    std::vector<std::vector<int>> RequestedIds() {
        std::vector<std::vector<int>> all;
        for (const Seen& s : Requests()) {
            std::vector<int> ids;
            // A body of typeid=34&typeid=35 gives 34 and 35; fields with other names are skipped.
            if (s.method == "POST") {
                std::istringstream in(s.body);
                for (std::string field; std::getline(in, field, '&');)
                    if (field.rfind("typeid=", 0) == 0) ids.push_back(std::stoi(field.substr(7)));
            } else if (s.path == "/markets/prices") {
                // This service is asked for its whole list and names no types, so such a request
                // adds no entry. The result can be shorter than Requests().
                continue;
            } else if (s.path == "/aggregates/") {
                const size_t at = s.query.find("types=");
                // Skips the 6 characters of "types=". The ids are separated by plain commas, and
                // stoi stops at the first character that is no digit, so a last piece like 35&x=1
                // still gives 35.
                std::istringstream in(s.query.substr(at + 6));
                for (std::string id; std::getline(in, id, ',');)
                    ids.push_back(std::stoi(id));
            } else {
                const size_t at = s.query.find("type_ids=");
                // Same reading as above, with 9 characters for "type_ids=".
                std::istringstream in(s.query.substr(at + 9));
                for (std::string id; std::getline(in, id, ',');)
                    ids.push_back(std::stoi(id));
            }
            all.push_back(ids);
        }
        return all;
    }

    void SetFault(Fault fault) {
        // Holds for every service from the next answer on, until another fault or None is set.
        std::lock_guard<std::mutex> lock(mutex_);
        fault_ = fault;
    }
    void Leave(int type) {
        std::lock_guard<std::mutex> lock(mutex_);
        // All four services leave the type out of their answers from now on.
        missing_.insert(type);
    }
    // EVE Central answers the section ("buy") of the type without children: "<buy/>".
    void EmptySection(int type, const std::string& section) {
        // Only the EVE Central answer looks at this set.
        std::lock_guard<std::mutex> lock(mutex_);
        emptySections_.insert({type, section});
    }
    // The text of one figure ("buy/avg") of EVE Central, or of the price of
    // EVE Marketdata (figure "price").
    void SetFigure(int type, const std::string& figure, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The text goes into the answer unescaped and replaces an earlier one. For the aggregates
        // a bare side with an empty text, such as "buy" and "", drops that whole side.
        figures_[{type, figure}] = text;
    }

    // The types of ESI's document.
    void SetEsiTypes(std::set<int> types) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the list but keeps the version, so a client that sends the current ETag still
        // gets 304 until ChangeEsiPrices is called.
        esiTypes_ = std::move(types);
    }
    // A new version of ESI's document: a new ETag.
    void ChangeEsiPrices() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the version moves, for instance from prices-v1 to prices-v2; the figures stay
        // unless SetFigure changes them. A client holding the old ETag then gets the full
        // document.
        ++esiVersion_;
    }
    // The server's clock (seconds since the epoch) and how long ESI's
    // document is valid from then on.
    void SetServerClock(std::function<std::time_t()> clock, long validSeconds = 3600) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The clock is called while mutex_ is held, so it must not call back into this object. An
        // empty function means the real time.
        clock_ = std::move(clock);
        esiValidSeconds_ = validSeconds;
    }
    static std::string EsiETag(int version) {
        // The double quotes belong to the value, as HTTP requires for an ETag, so a client has to
        // send them back too.
        return "\"prices-v" + std::to_string(version) + "\"";
    }

    // The figures the services give a type without a text of its own: its id
    // plus a fraction per figure.
    static std::string Figure(int type, const std::string& figure) {
        static const std::map<std::string, std::string> fractions = {
            {"all/avg", ".01"},
            {"all/median", ".02"},
            {"buy/avg", ".11"},
            {"buy/median", ".12"},
            {"sell/avg", ".21"},
            {"sell/median", ".22"},
            {"price", ".5"},
            {"buy/weightedAverage", ".31"},
            {"sell/weightedAverage", ".41"},
            {"average_price", ".6"},
            {"adjusted_price", ".7"}};
        // 11 is the length of "/orderCount", so this matches any side in front of it. A count is a
        // whole number, hence the same 7 for every type instead of id plus fraction.
        if (figure.size() > 11 && figure.compare(figure.size() - 11, 11, "/orderCount") == 0)
            return "7";
        const auto it = fractions.find(figure);
        // Type 34 gives 34.11 for buy/avg. A figure not in the table, such as buy/volume, gets
        // .99, here 34.99. As the id is part of the number, a mix-up of types or figures shows in
        // the value.
        return std::to_string(type) + (it == fractions.end() ? ".99" : it->second);
    }

private:
    void Answer(const httplib::Request& req, httplib::Response& res, bool marketStat) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string query;
        const size_t q = req.target.find('?');
        if (q != std::string::npos) query = req.target.substr(q + 1);
        // Recorded before the ids are parsed and before any fault applies.
        seen_.push_back({req.method, req.path, req.body, query, req.get_header_value("User-Agent"),
                         req.get_header_value("Content-Type")});
        std::vector<int> ids;
        if (marketStat) {
            // The parameters form a multimap, so the range between the two bounds holds each
            // repeated typeid of the form body.
            for (auto it = req.params.lower_bound("typeid"); it != req.params.upper_bound("typeid");
                 ++it)
                ids.push_back(std::stoi(it->second));
        } else {
            // Without the parameter the text is empty, the loop does not run, and the answer lists
            // no prices.
            std::istringstream in(req.get_param_value("type_ids"));
            for (std::string id; std::getline(in, id, ',');)
                ids.push_back(std::stoi(id));
        }
        std::string body = marketStat ? MarketStat(ids) : ItemPrices(ids);
        Send(res, body, "text/xml");
    }

    // Sends body as the fault of the moment makes it.
    void Send(httplib::Response& res, std::string body, const char* contentType) {
        switch (fault_) {
        case Fault::None:
            break;
        case Fault::NotFound:
            res.status = 404;
            // The prepared body is dropped and the page goes out as text/html; the other faults
            // keep the content type of the service.
            res.set_content("<html><body>Not Found</body></html>", "text/html");
            return;
        case Fault::Html:
            // The br element is never closed, so this page is not well-formed XML and an XML
            // parser must reject it.
            body = "<html><body><p>Maintenance<br></p></body></html>";
            break;
        case Fault::Xhtml:
            // Unlike the page above this one is well-formed, so parsing succeeds and only the
            // unexpected root element gives it away.
            body = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
                   "<p>Maintenance</p></body></html>";
            break;
        case Fault::Truncated:
            // Keeps the first half, rounded down: 101 bytes become 50.
            body = body.substr(0, body.size() / 2);
            break;
        case Fault::EmptyBody:
            body.clear();
            break;
        case Fault::Slow:
            // The body is still the correct one, only two seconds late. The calling handler holds
            // mutex_ meanwhile, so other requests and the test's own calls wait as well.
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            break;
        }
        res.set_content(body, contentType);
    }

    void AnswerJson(const httplib::Request& req, httplib::Response& res, bool aggregates) {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t q = req.target.find('?');
        seen_.push_back({req.method, req.path, req.body,
                         q == std::string::npos ? "" : req.target.substr(q + 1),
                         req.get_header_value("User-Agent"), req.get_header_value("Content-Type"),
                         req.get_header_value("If-None-Match")});
        std::string body;
        if (aggregates) {
            std::vector<int> ids;
            std::istringstream in(req.get_param_value("types"));
            for (std::string id; std::getline(in, id, ',');)
                ids.push_back(std::stoi(id));
            body = Aggregates(ids);
        } else {
            const std::time_t now = clock_ ? clock_() : std::time(nullptr);
            // The three headers are set before the ETag comparison, so a 304 carries them too and
            // can renew the client's expiry time.
            res.set_header("ETag", EsiETag(esiVersion_));
            res.set_header("Date", HttpDate(now));
            // With the default of 3600 the document expires one hour after the server's present
            // time, whatever the client's clock says.
            res.set_header("Expires", HttpDate(now + esiValidSeconds_));
            // A fault takes precedence over the match: otherwise a client with a current ETag
            // would get 304 and never see the fault.
            if (fault_ == Fault::None &&
                req.get_header_value("If-None-Match") == EsiETag(esiVersion_)) {
                res.status = 304;
                return;
            }
            body = EsiPrices();
        }
        Send(res, body, "application/json");
    }

    static std::string HttpDate(std::time_t t) {
        std::tm utc{};
        // Writes into the local struct, whereas gmtime would use one shared by all threads.
        gmtime_r(&t, &utc);
        char text[64];
        // Gives the date form HTTP uses, for example Tue, 15 Mar 2011 14:30:05 GMT. That is 29
        // characters, well within the buffer.
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return text;
    }

    // A figure as the aggregates service writes it: a JSON string.
    std::string Quoted(int type, const std::string& figure) const {
        return "\"" + Text(type, figure) + "\"";
    }

    std::string Aggregates(const std::vector<int>& ids) const {
        std::string json = "{";
        for (int id : ids) {
            // The id does not appear as a key at all; if every type is missing, the answer is an
            // empty object.
            if (missing_.count(id)) continue;
            // A size above 1 means that something follows the opening brace, so a comma is due.
            // Testing the text rather than the loop index keeps this right when the first ids are
            // skipped.
            json += std::string(json.size() > 1 ? "," : "") + "\"" + std::to_string(id) + "\":{";
            bool firstSide = true;
            for (const char* side : {"buy", "sell"}) {
                // a side the test set to "" is left out
                if (figures_.count({id, side}) && figures_.at({id, side}).empty()) continue;
                json += std::string(firstSide ? "" : ",") + "\"" + side + "\":{";
                // Set only once a side has really been written, so leaving out buy puts no comma
                // in front of sell.
                firstSide = false;
                bool firstFigure = true;
                for (const char* f : {"weightedAverage", "max", "min", "stddev", "median", "volume",
                                      "orderCount", "percentile"}) {
                    // The lookup key joins side and figure, so SetFigure(34, "buy/max", ...)
                    // reaches exactly this value.
                    json += std::string(firstFigure ? "" : ",") + "\"" + f +
                            "\":" + Quoted(id, std::string(side) + "/" + f);
                    firstFigure = false;
                }
                json += "}";
            }
            json += "}";
        }
        return json + "}";
    }

    std::string EsiPrices() const {
        std::string json = "[";
        // The set yields ascending ids without duplicates, whatever order the test gave. Here the
        // prices are bare JSON numbers, such as 34.7 and 34.6 for type 34.
        for (int id : esiTypes_) {
            if (missing_.count(id)) continue;
            json += std::string(json.size() > 1 ? "," : "") +
                    "{\"adjusted_price\":" + Text(id, "adjusted_price") +
                    ",\"average_price\":" + Text(id, "average_price") +
                    ",\"type_id\":" + std::to_string(id) + "}";
        }
        return json + "]";
    }

    // The one place where a test's own text wins over the generated figure. It takes no lock, as
    // its callers run inside a handler that already holds mutex_, which cannot be locked twice by
    // one thread.
    std::string Text(int type, const std::string& figure) const {
        const auto it = figures_.find({type, figure});
        return it == figures_.end() ? Figure(type, figure) : it->second;
    }

    std::string MarketStat(const std::vector<int>& ids) const {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<evec_api version=\"2.0\" "
                          "method=\"marketstat_xml\"><marketstat>";
        for (int id : ids) {
            // A missing type gets no element, which differs from an empty section, where the type
            // is present without figures.
            if (missing_.count(id)) continue;
            xml += "<type id=\"" + std::to_string(id) + "\">";
            for (const char* section : {"buy", "sell", "all"}) {
                if (emptySections_.count({id, section})) {
                    xml += std::string("<") + section + "/>";
                    continue;
                }
                xml += std::string("<") + section + ">";
                // The figure names serve both as element names and, behind the section, as lookup
                // keys such as sell/median.
                for (const char* f : {"volume", "avg", "max", "min", "stddev", "median"})
                    xml += std::string("<") + f + ">" + Text(id, std::string(section) + "/" + f) +
                           "</" + f + ">";
                xml += std::string("</") + section + ">";
            }
            xml += "</type>";
        }
        return xml + "</marketstat></evec_api>";
    }

    std::string ItemPrices(const std::vector<int>& ids) const {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<eve>";
        // One price per type, under the plain figure name "price"; type 34 gives 34.5 unless the
        // test set a text.
        for (int id : ids)
            if (!missing_.count(id))
                xml += "<price id=\"" + std::to_string(id) + "\">" + Text(id, "price") + "</price>";
        return xml + "</eve>";
    }

    // Guards all the members below except server_.
    std::mutex mutex_;
    std::vector<Seen> seen_;
    Fault fault_ = Fault::None;
    std::set<int> missing_;
    std::set<std::pair<int, std::string>> emptySections_;
    // Keyed by type and figure, so one type can have several texts of its own while the rest stay
    // generated.
    std::map<std::pair<int, std::string>, std::string> figures_;
    std::set<int> esiTypes_ = {34, 35, 36, 587, 657, 2046, 3467};
    int esiVersion_ = 1;
    std::function<std::time_t()> clock_;
    long esiValidSeconds_ = 3600;
    LocalHttpServer server_; // last: it stops before the members its handlers use
};
