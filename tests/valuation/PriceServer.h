// Both price services on 127.0.0.1 for the valuation tests: EVE Central's
// marketstat (POST) and EVE Marketdata's item_prices (GET) answer every
// requested type with figures made from its id, unless the test says a type
// is missing, gives one figure a text of its own, or makes every answer fail.
#pragma once

#include "support/LocalHttpServer.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class PriceServer {
public:
    enum class Fault { None, NotFound, Html, Xhtml, Truncated, EmptyBody, Slow };

    struct Seen {
        std::string method, path, body, query, userAgent, contentType;
    };

    PriceServer()
        : server_([this](httplib::Server& s) {
              s.Post("/api/marketstat", [this](const httplib::Request& req,
                                               httplib::Response& res) { Answer(req, res, true); });
              s.Get("/api/item_prices.xml",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        Answer(req, res, false);
                    });
          }) {}

    std::string BaseUrl() const { return server_.BaseUrl(); }

    std::vector<Seen> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // The type ids of each request, in order.
    std::vector<std::vector<int>> RequestedIds() {
        std::vector<std::vector<int>> all;
        for (const Seen& s : Requests()) {
            std::vector<int> ids;
            if (s.method == "POST") {
                std::istringstream in(s.body);
                for (std::string field; std::getline(in, field, '&');)
                    if (field.rfind("typeid=", 0) == 0) ids.push_back(std::stoi(field.substr(7)));
            } else {
                const size_t at = s.query.find("type_ids=");
                std::istringstream in(s.query.substr(at + 9));
                for (std::string id; std::getline(in, id, ',');)
                    ids.push_back(std::stoi(id));
            }
            all.push_back(ids);
        }
        return all;
    }

    void SetFault(Fault fault) {
        std::lock_guard<std::mutex> lock(mutex_);
        fault_ = fault;
    }
    void Leave(int type) {
        std::lock_guard<std::mutex> lock(mutex_);
        missing_.insert(type);
    }
    // EVE Central answers the section ("buy") of the type without children: "<buy/>".
    void EmptySection(int type, const std::string& section) {
        std::lock_guard<std::mutex> lock(mutex_);
        emptySections_.insert({type, section});
    }
    // The text of one figure ("buy/avg") of EVE Central, or of the price of
    // EVE Marketdata (figure "price").
    void SetFigure(int type, const std::string& figure, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        figures_[{type, figure}] = text;
    }

    // The figures the services give a type without a text of its own: its id
    // plus a fraction per figure.
    static std::string Figure(int type, const std::string& figure) {
        static const std::map<std::string, std::string> fractions = {
            {"all/avg", ".01"},  {"all/median", ".02"},  {"buy/avg", ".11"}, {"buy/median", ".12"},
            {"sell/avg", ".21"}, {"sell/median", ".22"}, {"price", ".5"}};
        const auto it = fractions.find(figure);
        return std::to_string(type) + (it == fractions.end() ? ".99" : it->second);
    }

private:
    void Answer(const httplib::Request& req, httplib::Response& res, bool marketStat) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string query;
        const size_t q = req.target.find('?');
        if (q != std::string::npos) query = req.target.substr(q + 1);
        seen_.push_back({req.method, req.path, req.body, query, req.get_header_value("User-Agent"),
                         req.get_header_value("Content-Type")});
        std::vector<int> ids;
        if (marketStat) {
            for (auto it = req.params.lower_bound("typeid"); it != req.params.upper_bound("typeid");
                 ++it)
                ids.push_back(std::stoi(it->second));
        } else {
            std::istringstream in(req.get_param_value("type_ids"));
            for (std::string id; std::getline(in, id, ',');)
                ids.push_back(std::stoi(id));
        }
        std::string body = marketStat ? MarketStat(ids) : ItemPrices(ids);
        switch (fault_) {
        case Fault::None:
            break;
        case Fault::NotFound:
            res.status = 404;
            res.set_content("<html><body>Not Found</body></html>", "text/html");
            return;
        case Fault::Html:
            body = "<html><body><p>Maintenance<br></p></body></html>";
            break;
        case Fault::Xhtml:
            body = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
                   "<p>Maintenance</p></body></html>";
            break;
        case Fault::Truncated:
            body = body.substr(0, body.size() / 2);
            break;
        case Fault::EmptyBody:
            body.clear();
            break;
        case Fault::Slow:
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            break;
        }
        res.set_content(body, "text/xml");
    }

    std::string Text(int type, const std::string& figure) const {
        const auto it = figures_.find({type, figure});
        return it == figures_.end() ? Figure(type, figure) : it->second;
    }

    std::string MarketStat(const std::vector<int>& ids) const {
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<evec_api version=\"2.0\" "
                          "method=\"marketstat_xml\"><marketstat>";
        for (int id : ids) {
            if (missing_.count(id)) continue;
            xml += "<type id=\"" + std::to_string(id) + "\">";
            for (const char* section : {"buy", "sell", "all"}) {
                if (emptySections_.count({id, section})) {
                    xml += std::string("<") + section + "/>";
                    continue;
                }
                xml += std::string("<") + section + ">";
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
        for (int id : ids)
            if (!missing_.count(id))
                xml += "<price id=\"" + std::to_string(id) + "\">" + Text(id, "price") + "</price>";
        return xml + "</eve>";
    }

    std::mutex mutex_;
    std::vector<Seen> seen_;
    Fault fault_ = Fault::None;
    std::set<int> missing_;
    std::set<std::pair<int, std::string>> emptySections_;
    std::map<std::pair<int, std::string>, std::string> figures_;
    LocalHttpServer server_; // last: it stops before the members its handlers use
};
