// The answers of the two price services, cut out of a stored price file that
// holds entries for many item types: only the requested types are answered.
#pragma once

#include <optional>
#include <set>
#include <string>

class PriceDocument {
public:
    // Removes every element named entryName whose "id" attribute is not one of
    // ids ("type" of a marketstat answer, "price" of an item price answer) and
    // keeps everything else of the stored document. Nothing when the stored
    // text is no well-formed XML; it is then served as it is.
    static std::optional<std::string> Select(const std::string& stored, const char* entryName,
                                             const std::set<std::string>& ids);
};
