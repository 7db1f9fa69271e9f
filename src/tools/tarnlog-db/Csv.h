// Comma-separated values as RFC 4180 writes them, for the listing and export
// commands: a field with a comma, a quote or a line break is quoted, quotes
// doubled, every line ends with CR LF.
#pragma once

#include "platform/Variant.h"

#include <cstdio>
#include <string>
#include <vector>

namespace csv {

std::string Field(const std::string& text);
// The fields as one line, with its CR LF.
std::string Line(const std::vector<std::string>& fields);
// A database value as text: dates "yyyy-mm-dd hh:nn:ss", amounts with "."
// and no grouping, Null as an empty field.
std::string Value(const Variant& v);
// Writes one line to out.
void Write(std::FILE* out, const std::vector<std::string>& fields);

} // namespace csv
