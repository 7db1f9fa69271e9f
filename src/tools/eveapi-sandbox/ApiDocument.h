// An answer of the game API as the sandbox builds it: the <eveapi version="2">
// envelope with currentTime and cachedUntil around a stored <result>, or the
// game's error document.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace pugi {
class xml_document;
}

class ApiDocument {
public:
    ~ApiDocument();
    ApiDocument(ApiDocument&&) noexcept;
    ApiDocument& operator=(ApiDocument&&) noexcept;

    // The stored text holds a <result> element or the content of one (one or
    // more nodes). Nothing when the text is a complete <eveapi> document or no
    // well-formed XML at all: such a file is served as it is.
    static std::optional<ApiDocument> FromStored(const std::string& text);
    // The game's error answer, for example 203 "Authentication failure.".
    static ApiDocument Error(int code, const std::string& text);

    // The game's paging of the wallet lists: the rows of the first rowset,
    // highest idAttribute first, only ids below a fromID that is not 0, at most
    // rowCount of them (1 to 2560; missing or not a number gives 1000).
    void ApplyPaging(const std::string& idAttribute, const std::string& rowCount,
                     const std::string& fromID);

    // The document with currentTime now and cachedUntil now + cacheSeconds.
    std::string Text(long long cacheSeconds) const;

    static constexpr long kDefaultRowCount = 1000;
    static constexpr long kMaxRowCount = 2560;

private:
    ApiDocument();
    std::unique_ptr<pugi::xml_document> doc_;
};
