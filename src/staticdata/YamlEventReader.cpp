/*
 * Turns the parse events of one YAML file into a flat stream of content events that a caller pulls
 * one at a time. Next asks libyaml for a raw event, keeps it alive in raw_ and describes it in
 * event_, which the typed readers, Describe and Fail all work on. The expected order is
 * BeginDocument, then reading or skipping the whole top-level value, then EndDocument. Errors
 * surface as YamlError, positioned at an event or a parser mark, or naming the file alone.
 */
#include "staticdata/YamlEventReader.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

std::string Position(const std::string& file, size_t line, size_t column) {
    if (line == 0) return file; // a problem of the whole file
    return file + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Short enough for a message, and without line breaks.
std::string Quote(std::string_view value) {
    std::string s(value.substr(0, 40));
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    // Tests the uncut value: 40 bytes stay whole, 41 become 40 and the dots.
    if (value.size() > 40) s += "...";
    return "'" + s + "'";
}

} // namespace

YamlError::YamlError(const std::string& file, size_t line, size_t column,
                     const std::string& problem)
    : std::runtime_error(Position(file, line, column) + ": " + problem), file_(file), line_(line),
      column_(column), problem_(problem) {}

YamlEventReader::YamlEventReader(const std::string& path, std::string displayName)
    : name_(std::move(displayName)) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) throw YamlError(name_, 0, 0, std::string("cannot open: ") + std::strerror(errno));
    // The export's files end with a line end; one that ends inside a line was
    // cut off, even when what is left happens to be well-formed.
    if (std::fseek(file_.get(), -1, SEEK_END) == 0) {
        // In an empty file the seek before the first byte fails, so the flag stays false. The
        // result is only remembered here; Next raises it at the stream end, so an earlier syntax
        // error is reported first.
        endsInsideLine_ = std::fgetc(file_.get()) != '\n';
        // The parser reads from the current file position, which must be the start again.
        std::rewind(file_.get());
    }
    // A throw here skips the destructor, but file_ still closes the file as a member.
    if (!yaml_parser_initialize(&parser_)) throw YamlError(name_, 0, 0, "out of memory");
    yaml_parser_set_input_file(&parser_, file_.get());
}

YamlEventReader::~YamlEventReader() {
    ReleaseEvent();
    // The parser holds a plain pointer to the file, so it is deleted here, before file_ closes as
    // a member.
    yaml_parser_delete(&parser_);
}

void YamlEventReader::ReleaseEvent() {
    if (haveRaw_) yaml_event_delete(&raw_);
    haveRaw_ = false;
}

const YamlEventReader::Event& YamlEventReader::Next() {
    for (;;) {
        // Once the end is reached, further calls repeat it. A new reader's event_ also has the
        // kind StreamEnd, so haveRaw_ tells the two apart.
        if (event_.kind == Kind::StreamEnd && haveRaw_ && raw_.type == YAML_STREAM_END_EVENT)
            return event_;
        // This frees the text that event_.value points into, which is why a view ends with the
        // next call.
        ReleaseEvent();
        if (!yaml_parser_parse(&parser_, &raw_)) {
            std::string problem = parser_.problem ? parser_.problem : "syntax error";
            if (parser_.context) problem = std::string(parser_.context) + ": " + problem;
            // Reader errors, such as invalid encoding, come with a byte offset instead of a line
            // and column.
            if (parser_.error == YAML_READER_ERROR)
                throw YamlError(name_, 0, 0,
                                problem + " at byte " + std::to_string(parser_.problem_offset));
            // libyaml counts lines and columns from 0.
            throw YamlError(name_, parser_.problem_mark.line + 1, parser_.problem_mark.column + 1,
                            problem);
        }
        haveRaw_ = true;
        event_ = Event{};
        event_.line = raw_.start_mark.line + 1;
        event_.column = raw_.start_mark.column + 1;
        switch (raw_.type) {
        case YAML_STREAM_END_EVENT:
            event_.kind = Kind::StreamEnd;
            if (endsInsideLine_) Fail("the file ends inside a line: it is cut off");
            return event_;
        case YAML_SCALAR_EVENT:
            event_.kind = Kind::Scalar;
            event_.value = std::string_view(reinterpret_cast<const char*>(raw_.data.scalar.value),
                                            raw_.data.scalar.length);
            event_.plain = raw_.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
            return event_;
        case YAML_MAPPING_START_EVENT:
            event_.kind = Kind::MappingStart;
            // Runs after kind and position are set, so a depth failure points at the value that
            // went too deep.
            EnterValue();
            return event_;
        case YAML_MAPPING_END_EVENT:
            event_.kind = Kind::MappingEnd;
            --depth_;
            return event_;
        case YAML_SEQUENCE_START_EVENT:
            event_.kind = Kind::SequenceStart;
            EnterValue();
            return event_;
        case YAML_SEQUENCE_END_EVENT:
            event_.kind = Kind::SequenceEnd;
            --depth_;
            return event_;
        case YAML_ALIAS_EVENT:
            Fail("aliases are not supported here");
        default:
            break; // stream start, document start and end
        }
    }
}

void YamlEventReader::EnterValue() {
    // The parser's work grows with the square of the depth; the export nests a
    // few levels, so a deeper file is refused before it costs minutes.
    if (++depth_ > kMaxDepth)
        Fail("values nested deeper than " + std::to_string(kMaxDepth) + " levels");
}

const YamlEventReader::Event& YamlEventReader::BeginDocument() {
    return Next();
}

// Call it only when the top-level value has been read to its end; any event left over would be
// reported as a second document.
void YamlEventReader::EndDocument() {
    if (Next().kind != Kind::StreamEnd) Fail("more than one document");
}

void YamlEventReader::SkipValue() {
    if (event_.kind != Kind::MappingStart && event_.kind != Kind::SequenceStart) return;
    // Counts the blocks still open, starting with the current one. For {a: [1, 2], b: 3} it goes
    // 1, 2 at the list, 1 at its end, 0 at the closing brace, which stays the current event.
    int depth = 1;
    while (depth > 0) {
        switch (Next().kind) {
        case Kind::MappingStart:
        case Kind::SequenceStart:
            ++depth;
            break;
        case Kind::MappingEnd:
        case Kind::SequenceEnd:
            --depth;
            break;
        case Kind::StreamEnd:
            Fail("the file ends inside a value");
        case Kind::Scalar:
            break;
        }
    }
}

void YamlEventReader::Fail(const std::string& problem) const {
    FailAt(event_, problem);
}

// Uses only the line and column of `at`, so a copy of an earlier event still works after its value
// view has expired.
void YamlEventReader::FailAt(const Event& at, const std::string& problem) const {
    throw YamlError(name_, at.line, at.column, problem);
}

std::string YamlEventReader::Describe() const {
    switch (event_.kind) {
    case Kind::Scalar:
        return Quote(event_.value);
    case Kind::MappingStart:
        return "a mapping";
    case Kind::SequenceStart:
        return "a list";
    case Kind::StreamEnd:
        return "the end of the file";
    default:
        return "the end of a block";
    }
}

void YamlEventReader::ExpectMapping(const std::string& what) const {
    if (event_.kind != Kind::MappingStart) Fail(what + ": expected a mapping, found " + Describe());
}

// A key with nothing after it yields an empty plain scalar and counts as null; a quoted "" or
// "null" is text.
bool YamlEventReader::IsNull() const {
    if (event_.kind != Kind::Scalar || !event_.plain) return false;
    const std::string_view v = event_.value;
    return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

int64_t YamlEventReader::Integer(std::string_view field) const {
    if (event_.kind == Kind::Scalar && event_.plain && !event_.value.empty()) {
        std::string_view v = event_.value;
        // from_chars takes a minus but no plus sign. The check for an empty value above also
        // protects front().
        if (v.front() == '+') v.remove_prefix(1);
        int64_t n = 0;
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // The whole scalar must be used up: 34 passes, while 34abc and 3.5 stop early and are
        // refused.
        if (ec == std::errc() && end == v.data() + v.size()) return n;
        if (ec == std::errc::result_out_of_range)
            Fail(std::string(field) + ": integer out of range: " + Quote(event_.value));
    }
    Fail(std::string(field) + ": expected an integer, found " + Describe());
}

double YamlEventReader::Number(std::string_view field) const {
    if (event_.kind == Kind::Scalar && event_.plain && !event_.value.empty()) {
        std::string_view v = event_.value;
        if (v.front() == '+') v.remove_prefix(1);
        double d = 0;
        // Whole numbers such as 500 pass too, and the decimal point is a dot whatever the locale.
        // A value out of range, such as 1e999, ends in the general message below.
        auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
        if (ec == std::errc() && end == v.data() + v.size()) return d;
    }
    Fail(std::string(field) + ": expected a number, found " + Describe());
}

bool YamlEventReader::Boolean(std::string_view field) const {
    if (event_.kind == Kind::Scalar && event_.plain) {
        const std::string_view v = event_.value;
        if (v == "true" || v == "True" || v == "TRUE") return true;
        if (v == "false" || v == "False" || v == "FALSE") return false;
    }
    Fail(std::string(field) + ": expected true or false, found " + Describe());
}

// Takes quoted and plain scalars alike, so an unquoted 123 reads as "123". The result is a copy
// and outlives the event.
std::string YamlEventReader::Text(std::string_view field) const {
    if (event_.kind != Kind::Scalar)
        Fail(std::string(field) + ": expected a text, found " + Describe());
    if (IsNull()) return {};
    return std::string(event_.value);
}
