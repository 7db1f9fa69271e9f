/*
 * Cuts a stored XML price file down to the requested entries and caches the parsed files.
 * PriceFileCache::Get loads a file, runs the caller's prepare on its text and parses the result
 * into a PriceDocument. Select then copies the wanted parts into a new document on each call and
 * leaves the stored one unchanged.
 */
#include "PriceDocument.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Copies the children of from below to, leaving out the unrequested entries.
void CopyRequested(pugi::xml_node from, pugi::xml_node to, const char* entryName,
                   const std::set<std::string>& ids) {
    for (pugi::xml_node child : from.children()) {
        if (child.type() != pugi::node_element) {
            to.append_copy(child);
            continue;
        }
        // A requested entry is copied with all below it; the others are dropped without looking
        // inside. One without an id attribute reads as the empty id.
        if (std::strcmp(child.name(), entryName) == 0) {
            if (ids.count(child.attribute("id").value())) to.append_copy(child);
            continue;
        }
        // Other elements are rebuilt by hand, attributes first, because append_copy would bring
        // their unrequested entries along.
        pugi::xml_node copy = to.append_child(child.name());
        for (pugi::xml_attribute a : child.attributes())
            copy.append_copy(a);
        CopyRequested(child, copy, entryName, ids);
    }
}

} // namespace

PriceDocument::PriceDocument(const std::string& stored, const char* entryName)
    : entryName_(entryName) {
    // parse_declaration keeps the XML declaration, which parse_default alone drops, so that it
    // reaches the answer.
    parsed_ = static_cast<bool>(doc_.load_buffer(stored.data(), stored.size(),
                                                 pugi::parse_default | pugi::parse_declaration));
}

std::optional<std::string> PriceDocument::Select(const std::set<std::string>& ids) const {
    if (!parsed_) return std::nullopt;
    pugi::xml_document answer;
    CopyRequested(doc_, answer, entryName_.c_str(), ids);
    std::ostringstream text;
    answer.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
    return text.str();
}

// Entries are keyed by path alone, so entryName and prepare matter only when the file is read.
// prepare runs with the mutex held and must not call Get on the same cache, which would deadlock.
std::shared_ptr<const PriceFileCache::File> PriceFileCache::Get(const std::filesystem::path& path,
                                                                const char* entryName,
                                                                const Prepare& prepare) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    const auto time = std::filesystem::last_write_time(path, ec);
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = files_.find(path);
    if (it != files_.end() && it->second.time == time && it->second.size == size)
        return it->second.file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream stored;
    stored << in.rdbuf();
    auto file = std::make_shared<File>();
    // The document is parsed from the prepared text, so this must be set first.
    file->text = prepare(stored.str());
    file->document = std::make_unique<PriceDocument>(file->text, entryName);
    files_[path] = {time, size, file};
    return file;
}
