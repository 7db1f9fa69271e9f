// What the list imports of the game API (reference types, outposts) share: the
// fetch through the XML cache, and the walk over the rows of one document in
// order, with a running count in the status line, events let run every 25 rows
// and a stop on Pause or Exit.
#pragma once

#include "platform/xml/Document.h"

#include <cstdint>
#include <functional>
#include <string>

namespace db {
class Connection;
}

namespace rowsetimport {

// A whole number read leniently from an attribute text, as VB's Val would read
// it: leading blanks and a sign, then digits up to the first other character;
// nothing to read gives 0. A number beyond 32 bits raises error 6 (overflow).
int32_t ReadLong(const std::string& text);

// Walks the child nodes of "//eveapi/result/rowset" in xml, handing each to
// onRow and then showing statusPrefix + the count so far ("#,##0", as
// accounts::GroupedCount writes it). The rows are written in one transaction
// on con, committed when the walk ends, also when the stop check ends it early
// or a failure (logged as event 1001 with traceName) cuts it short. Returns
// the number of rows handed over; 0 when the text does not parse or has no
// rows.
long WalkRowset(db::Connection& con, const std::string& xml, const std::string& statusPrefix,
                const std::string& traceName, const std::function<void(const xml::Node&)>& onRow);

// Asks a new cache object for the document of url (sent without body) and
// hands it to import when the cache has one; a failure on the way is logged
// as event 1001 with traceName and imports nothing.
void FetchAndImport(db::Connection& con, const std::string& url, int32_t queryType,
                    const std::string& traceName,
                    const std::function<void(const std::string& xml)>& import);

} // namespace rowsetimport
