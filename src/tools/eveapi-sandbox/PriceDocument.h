// The answers of the two price services, cut out of a stored price file that
// holds entries for many item types: only the requested types are answered.
// A file is parsed once and answers every request after that.
#pragma once

#include <pugixml.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class PriceDocument {
public:
    // entryName: "type" of a marketstat answer, "price" of an item price answer.
    PriceDocument(const std::string& stored, const char* entryName);
    PriceDocument(const PriceDocument&) = delete;
    PriceDocument& operator=(const PriceDocument&) = delete;

    // The stored document without every entry whose "id" attribute is not one
    // of ids, everything else kept. Nothing when the stored text is no
    // well-formed XML; it is then served as it is. Safe to call from several
    // threads at once.
    std::optional<std::string> Select(const std::set<std::string>& ids) const;

private:
    pugi::xml_document doc_;
    bool parsed_ = false;
    std::string entryName_;
};

// The price files as they were last read: a file is read, prepared (its
// "${now}" tokens expanded) and parsed again only when its time or size changed.
class PriceFileCache {
public:
    struct File {
        std::string text; // the prepared text, served as it is when it is no XML
        std::unique_ptr<PriceDocument> document;
    };
    using Prepare = std::function<std::string(const std::string& stored)>;

    // Nothing when the file is missing or cannot be read.
    std::shared_ptr<const File> Get(const std::filesystem::path& path, const char* entryName,
                                    const Prepare& prepare);

private:
    struct Entry {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        std::shared_ptr<const File> file;
    };
    std::mutex mutex_;
    std::map<std::filesystem::path, Entry> files_;
};
