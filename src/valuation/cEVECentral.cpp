#include "valuation/cEVECentral.h"

#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "valuation/PriceAnswer.h"
#include "valuation/PriceServiceRequest.h"

#include <array>
#include <cstring>

namespace {

constexpr const char* kGetXMLTrace = "cEVECentral:GetXML->";
constexpr const char* kParseTrace = "cEVECentral:ParseXML->";

// The six figures of one section, in the fields of the client.
struct Section {
    const char* name;
    std::array<Money cEVECentral::*, 6> figures; // volume, avg, max, min, stddev, median
    bool cEVECentral::*read;
};

constexpr const char* kFigureNames[6] = {"volume", "avg", "max", "min", "stddev", "median"};

const std::array<Section, 3> kSections = {{
    {"all",
     {&cEVECentral::AllVolume, &cEVECentral::AllAvg, &cEVECentral::AllMax, &cEVECentral::AllMin,
      &cEVECentral::AllStdDev, &cEVECentral::AllMedian},
     &cEVECentral::AllRead},
    {"buy",
     {&cEVECentral::BuyVolume, &cEVECentral::BuyAvg, &cEVECentral::BuyMax, &cEVECentral::BuyMin,
      &cEVECentral::BuyStdDev, &cEVECentral::BuyMedian},
     &cEVECentral::BuyRead},
    {"sell",
     {&cEVECentral::SellVolume, &cEVECentral::SellAvg, &cEVECentral::SellMax, &cEVECentral::SellMin,
      &cEVECentral::SellStdDev, &cEVECentral::SellMedian},
     &cEVECentral::SellRead},
}};

void ClearSection(cEVECentral& c, const Section& section) {
    for (Money cEVECentral::*figure : section.figures)
        c.*figure = Money();
}

void ClearFigures(cEVECentral& c) {
    for (const Section& section : kSections) {
        ClearSection(c, section);
        c.*section.read = false;
    }
}

} // namespace

cEVECentral::cEVECentral(const ApiSettings& settings)
    : BaseURL(settings.ecBaseURL), settings_(settings) {}

bool cEVECentral::GetXML(const std::string& url, const std::string& params, std::string& xml) {
    Log().Trace(kGetXMLTrace, url, params);
    PriceServiceRequest request{
        kGetXMLTrace, "EVE Central", "EVE Central API an returned empty page.",
        "POST",       url,           params,
        url,          params,        "evec_api"};
    return SendPriceServiceRequest(request, settings_, settings_.ecTimeOuts, xml);
}

PriceAnswer cEVECentral::ParseAnswer(const std::string& xml) {
    return PriceAnswer(xml, "//evec_api/marketstat/type", PriceAnswer::IdMatch::Number);
}

int32_t cEVECentral::ParseXML(const std::string& xml, int32_t typeID) {
    Log().Trace(kParseTrace, xml, typeID);
    return Read(ParseAnswer(xml), typeID);
}

int32_t cEVECentral::ParseXML(const PriceAnswer& answer, int32_t typeID) {
    Log().Trace(kParseTrace, TypeTag{"PriceAnswer"}, typeID);
    return Read(answer, typeID);
}

int32_t cEVECentral::Read(const PriceAnswer& answer, int32_t typeID) {
    if (!answer.Parsed()) return 0;
    const xml::Node type = answer.Entry(typeID);
    // An answer without the type holds no figures for it: the values stored
    // for it stay as they are (reading the absent sections as 0 would value
    // the type at nothing).
    if (!type) {
        ClearFigures(*this);
        return 0;
    }
    int32_t taken = 0;
    ClearFigures(*this);
    for (const Section& section : kSections) {
        const pugi::xml_node node = type.Raw().child(section.name);
        if (!node) {
            this->*section.read = true;
            ++taken;
            continue;
        }
        // an empty section holds no figures of this type: its values stay as
        // stored, as for a type the answer lacks (the previous type's figures
        // are gone)
        if (!xml::Node(node).HasChildNodes()) continue;
        this->*section.read = true;
        // the first child of each figure's name, found in one pass over the children
        std::array<pugi::xml_node, 6> figureNodes;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            const char* name = child.name();
            for (size_t i = 0; i < figureNodes.size(); ++i) {
                if (!figureNodes[i] && std::strcmp(name, kFigureNames[i]) == 0) {
                    figureNodes[i] = child;
                    break;
                }
            }
        }
        std::string buffer;
        for (size_t i = 0; i < section.figures.size(); ++i) {
            const std::string_view text = pricefigure::ElementText(figureNodes[i], buffer);
            bool isNumber = true;
            this->*section.figures[i] = pricefigure::Read(text, &isNumber);
            if (!isNumber) {
                Log().WriteLog(logevent::XMLError,
                               "EVE Central: the figure " + std::string(section.name) + "/" +
                                   kFigureNames[i] + " of item type " + std::to_string(typeID) +
                                   " is no number: " + pricefigure::ForLog(text));
                return 0;
            }
        }
        ++taken;
    }
    return taken;
}
