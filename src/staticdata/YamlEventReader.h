// Pulls the events of one YAML file through libyaml's event parser, so that the
// large files of the static data export are read without building a tree.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <yaml.h>

// A file that does not parse, or whose content has the wrong shape; the
// message names the file, the line and the column (both counted from 1).
class YamlError : public std::runtime_error {
public:
    YamlError(const std::string& file, size_t line, size_t column, const std::string& problem);
    const std::string& File() const { return file_; }
    size_t Line() const { return line_; }
    size_t Column() const { return column_; }
    const std::string& Problem() const { return problem_; }

private:
    std::string file_;
    size_t line_;
    size_t column_;
    std::string problem_;
};

class YamlEventReader {
public:
    // Mappings and sequences nested deeper than this fail as a YamlError.
    static constexpr int kMaxDepth = 64;
    enum class Kind { StreamEnd, Scalar, MappingStart, MappingEnd, SequenceStart, SequenceEnd };

    struct Event {
        Kind kind = Kind::StreamEnd;
        std::string_view value; // scalars only; valid until the next call of Next
        bool plain = false;     // an unquoted scalar (numbers, booleans and nulls are plain)
        size_t line = 0;        // from 1
        size_t column = 0;      // from 1
    };

    // Opens the file; a file that cannot be opened throws YamlError.
    // displayName is the name messages use (the path inside the export).
    YamlEventReader(const std::string& path, std::string displayName);
    ~YamlEventReader();
    YamlEventReader(const YamlEventReader&) = delete;
    YamlEventReader& operator=(const YamlEventReader&) = delete;

    // The next content event; stream and document boundaries are passed over,
    // so a file reads as the events of its one document and then StreamEnd.
    // A syntax error, or a file that ends inside a line (cut off), throws YamlError.
    const Event& Next();
    const Event& Current() const { return event_; }

    // After the start event of a mapping or sequence: reads up to and
    // including its end event. After a scalar: does nothing.
    void SkipValue();

    // The first event of the document's top-level value.
    const Event& BeginDocument();
    // After the top-level value: the file must end here (a cut-off file fails
    // only when its end is read).
    void EndDocument();

    const std::string& DisplayName() const { return name_; }

    // Throws YamlError at the current event's position.
    [[noreturn]] void Fail(const std::string& problem) const;
    [[noreturn]] void FailAt(const Event& at, const std::string& problem) const;

    // What the current event is, for messages: the scalar's text quoted, "a mapping", ...
    std::string Describe() const;
    // Fails unless the current event starts a mapping; what names the value.
    void ExpectMapping(const std::string& what) const;

    // Typed views of the current scalar; each throws YamlError naming the field
    // when the event is not a scalar of that type.
    bool IsNull() const; // a plain "", "~" or "null"
    int64_t Integer(std::string_view field) const;
    double Number(std::string_view field) const;
    bool Boolean(std::string_view field) const;
    std::string Text(std::string_view field) const; // a null reads as empty text

private:
    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };
    void ReleaseEvent();
    void EnterValue();

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string name_;
    yaml_parser_t parser_{};
    yaml_event_t raw_{};
    bool haveRaw_ = false;
    bool endsInsideLine_ = false;
    int depth_ = 0; // mappings and sequences open at the current event
    Event event_;
};
