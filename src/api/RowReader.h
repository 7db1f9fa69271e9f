// Reads the attributes of one row of an API rowset into the system's types.
// Values are views into the document and each lookup starts where the last
// one ended, so a row whose attributes are read in document order is scanned
// once and nothing is allocated for its numbers and dates.
#pragma once

#include "platform/DateTime.h"
#include "platform/Money.h"
#include "platform/xml/Document.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace apivalues {

// The leading number of a text as the game's values are read ("." whatever
// the locale, up to the first other character, nothing read gives 0), as a
// 32-bit whole number: a fraction rounds half to even, a number beyond 32 bits
// raises error 6 (overflow).
int32_t ReadLong(std::string_view text);
// The same as a 64-bit id (a structure or an item id); error 6 beyond the
// fixed-point type's range.
int64_t ReadId(std::string_view text);
// The same as a byte (0 to 255); anything else raises error 6.
uint8_t ReadByte(std::string_view text);
// The same in the fixed-point type (four decimals, half to even); 6 beyond its range.
Money ReadMoney(std::string_view text);
// "yyyy-mm-dd hh:nn:ss"; any other text raises error 13 (type mismatch).
DateTime ReadDate(std::string_view text);
// Whether the leading-number parse reads the whole text ("", "12", "-0.5" and
// blanks around them); "NaN", "1e9", "0x10" and "1.5e12" it reads only in part.
bool ReadsWhole(std::string_view text);

} // namespace apivalues

// One row that another source (an ESI answer) mapped onto the attribute names
// of the game API's row, so the importers read both sources alike. Values are
// texts in the game API's form (dates "yyyy-mm-dd hh:nn:ss", numbers with ".").
class FieldRow {
public:
    // Adds the field, or replaces the value of the field of that name.
    void Set(const char* name, std::string value);
    // Adds a field the row does not hold yet (a row being mapped, whose
    // names are each written once), without looking for it first.
    void Add(const char* name, std::string value) { fields_.emplace_back(name, std::move(value)); }
    void Reserve(size_t fields) { fields_.reserve(fields); }
    // The value of that name, empty when the row has none; the lookup starts
    // at hint and leaves it after the field found.
    std::string_view Find(const char* name, size_t& hint) const;
    size_t Size() const { return fields_.size(); }
    // name, value, name, value ... and a null pointer, as a streaming parser
    // hands attributes on; valid while the row is unchanged.
    std::vector<const char*> Attributes() const;

private:
    std::vector<std::pair<const char*, std::string>> fields_;
};

// The rows of a row view: the attribute-bearing nodes of an API document, or
// rows that another source mapped.
class RowReader {
public:
    explicit RowReader(const xml::Node& row) : row_(row) {}
    // A row of a streaming parse: its attributes as name, value, name, value,
    // ... up to a null name, as expat hands them over.
    explicit RowReader(const char* const* attributes) : attributes_(attributes) {
        while (attributes_[2 * attributeCount_])
            ++attributeCount_;
    }
    explicit RowReader(const FieldRow& row) : fields_(&row) {}

    // The attribute's text; empty when the row has no such attribute.
    std::string_view View(const char* name);
    std::string Text(const char* name) { return std::string(View(name)); }
    int32_t Long(const char* name) { return apivalues::ReadLong(NumberView(name)); }
    int64_t Id(const char* name) { return apivalues::ReadId(NumberView(name)); }
    uint8_t Byte(const char* name) { return apivalues::ReadByte(NumberView(name)); }
    Money Decimal(const char* name) { return apivalues::ReadMoney(NumberView(name)); }
    DateTime Date(const char* name) { return apivalues::ReadDate(View(name)); }

    const xml::Node& Row() const { return row_; }

private:
    // The text of a number attribute. One the leading-number parse reads only
    // in part is stored as that part: the row is logged (9001) with the
    // attribute, once however many of its numbers are so.
    std::string_view NumberView(const char* name);
    // The row's attributes as name="value" pairs, for the log.
    std::string RowText() const;

    xml::Node row_;
    pugi::xml_attribute hint_;
    bool toldPartial_ = false;
    const char* const* attributes_ = nullptr;
    size_t attributeCount_ = 0, attributeHint_ = 0;
    const FieldRow* fields_ = nullptr;
    size_t fieldHint_ = 0;
};
