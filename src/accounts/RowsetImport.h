// What the list imports of the game API (reference types, outposts) share: the
// fetch through the XML cache, and the walk over the rows of one document in
// one transaction, with a running count in the status line.
#pragma once

#include "api/DocumentImport.h"
#include "api/RowReader.h"
#include "platform/xml/Document.h"

#include <cstdint>
#include <functional>
#include <string>

namespace db {
class Connection;
}

namespace rowsetimport {

// Walks the rows of the document's "//eveapi/result/rowset", handing each to
// onRow and then showing statusPrefix + the count so far ("#,##0"). The rows
// stored before a stop (Pause or Exit, after the current row) or a failure
// (logged as event 1001 with traceName) are kept.
docimport::Outcome WalkRowset(db::Connection& con, const xml::Document& doc,
                              const std::string& statusPrefix, const std::string& traceName,
                              const std::function<void(RowReader& row)>& onRow);

// Asks a new cache object for the document of url (sent without body) and
// hands it to import when the cache has one; a failure on the way is logged
// as event 1001 with traceName and imports nothing.
void FetchAndImport(db::Connection& con, const std::string& url, int32_t queryType,
                    const std::string& traceName,
                    const std::function<void(const xml::Document& doc)>& import);

} // namespace rowsetimport
