#include "api/TreeStream.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>

namespace docimport::detail {

namespace {

// Text of blanks only never becomes a node, as in the document tree.
bool IsBlank(const char* s, int n) {
    for (int i = 0; i < n; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') return false;
    return true;
}

const char* const kNoAttributes[] = {nullptr};

// One parse of a text: finds the first rowset at //eveapi/result/rowset and
// hands the nodes below it to the sink.
class RowsetParser {
public:
    explicit RowsetParser(NodeSink& sink) : sink_(&sink), parser_(XML_ParserCreate(nullptr)) {
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &OnStart, &OnEnd);
        XML_SetCharacterDataHandler(parser_, &OnText);
        // the answers declare no entities; a text that does is refused rather
        // than have its declarations expanded
        XML_SetEntityDeclHandler(parser_, &OnEntity);
    }
    ~RowsetParser() { XML_ParserFree(parser_); }
    RowsetParser(const RowsetParser&) = delete;
    RowsetParser& operator=(const RowsetParser&) = delete;

    // False when the text is not well-formed.
    bool Parse(std::string_view text) {
        constexpr size_t kChunk = size_t(1) << 20;
        size_t at = 0;
        do {
            const size_t n = std::min(kChunk, text.size() - at);
            const bool last = at + n == text.size();
            const XML_Status status =
                XML_Parse(parser_, text.data() + at, static_cast<int>(n), last);
            if (raised_) std::rethrow_exception(raised_);
            if (status != XML_STATUS_OK) return false;
            at += n;
        } while (at < text.size());
        return true;
    }

    Shape RowsShape() const {
        return !found_ ? Shape::NoRowset : topNodes_ == 0 ? Shape::NoRows : Shape::Rows;
    }
    long TopNodes() const { return topNodes_; }

private:
    enum Kind : uint8_t { Other, EveApi, Result };

    static RowsetParser& Of(void* p) { return *static_cast<RowsetParser*>(p); }
    static void OnStart(void* p, const XML_Char* name, const XML_Char** attributes) {
        Of(p).Start(name, attributes);
    }
    static void OnEnd(void* p, const XML_Char*) { Of(p).End(); }
    static void OnText(void* p, const XML_Char* s, int n) { Of(p).Text(s, n); }
    static void OnEntity(void* p, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                         const XML_Char*, const XML_Char*, const XML_Char*) {
        XML_StopParser(Of(p).parser_, XML_FALSE);
    }

    bool Stopped() const { return static_cast<bool>(raised_); }
    int Depth() const { return static_cast<int>(open_.size() - rowsetLevel_) + 1; }

    void Start(const char* name, const char** attributes) {
        inText_ = false;
        if (Stopped()) return;
        if (inside_) {
            Node(attributes, Depth());
            open_.push_back(Other);
            return;
        }
        Kind kind = Other;
        if (!found_) {
            const Kind parent = open_.empty() ? Other : open_.back();
            if (std::strcmp(name, "eveapi") == 0) {
                kind = EveApi;
            } else if (parent == EveApi && std::strcmp(name, "result") == 0) {
                kind = Result;
            } else if (parent == Result && std::strcmp(name, "rowset") == 0) {
                found_ = inside_ = true;
                rowsetLevel_ = open_.size() + 1;
            }
        }
        open_.push_back(kind);
    }

    void End() {
        inText_ = false;
        if (Stopped()) return;
        if (inside_) {
            if (open_.size() == rowsetLevel_) {
                // the rest of the text is parsed to the end: a document cut
                // off after its rows is as broken as one cut off in them
                inside_ = false;
            } else {
                const int depth = Depth() - 1;
                Hand([&] { sink_->End(depth); });
            }
        }
        open_.pop_back();
    }

    void Text(const char* s, int n) {
        if (!inside_ || inText_ || Stopped() || IsBlank(s, n)) return;
        inText_ = true;
        const int depth = Depth();
        Node(kNoAttributes, depth);
        Hand([&] { sink_->End(depth); });
    }

    void Node(const char* const* attributes, int depth) {
        if (depth == 1) ++topNodes_;
        Hand([&] { sink_->Start(attributes, depth); });
    }

    // Nothing may pass through the parser's C frames: what the sink raises is
    // kept, the parse stopped, and Parse raises it again.
    template <class F> void Hand(F&& f) {
        if (Stopped()) return;
        try {
            f();
        } catch (...) {
            raised_ = std::current_exception();
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    NodeSink* sink_;
    XML_Parser parser_;
    std::vector<Kind> open_; // the elements open now
    size_t rowsetLevel_ = 0; // the number of open elements with the rowset
    bool found_ = false, inside_ = false, inText_ = false;
    long topNodes_ = 0;
    std::exception_ptr raised_;
};

} // namespace

RowsetScan StreamRowset(std::string_view text, NodeSink& sink) {
    RowsetParser parser(sink);
    RowsetScan scan;
    if (!parser.Parse(text)) return scan;
    scan.shape = parser.RowsShape();
    scan.topNodes = parser.TopNodes();
    return scan;
}

} // namespace docimport::detail
