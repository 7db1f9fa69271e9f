// A full page of the wallet transactions answer: 2560 rows, the most one
// request returns, as the benchmarks of document reading and caching use it.
#pragma once

#include <string>

// The cache keeps a copy valid until cachedUntil, but never longer than some
// hours after the server's currentTime.
inline std::string WalletPage(const std::string& cachedUntil = "2011-03-01 11:00:00",
                              const std::string& currentTime = "2011-03-01 10:00:00") {
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<eveapi version=\"2\">"
                       "<currentTime>" +
                       currentTime +
                       "</currentTime><result>"
                       "<rowset name=\"transactions\" key=\"transactionID\">\n";
    for (int i = 0; i < 2560; ++i)
        text += "  <row transactionDateTime=\"2011-02-28 09:12:44\" transactionID=\"" +
                std::to_string(1400000000 + i) +
                "\" quantity=\"1000\" typeName=\"Tritanium\" typeID=\"34\" price=\"4.50\" "
                "clientID=\"1234567\" clientName=\"Some Trader\" stationID=\"60003760\" "
                "stationName=\"Jita IV - Moon 4 - Caldari Navy Assembly Plant\" "
                "transactionType=\"buy\" transactionFor=\"personal\"/>\n";
    text += "</rowset></result><cachedUntil>" + cachedUntil + "</cachedUntil></eveapi>";
    return text;
}
