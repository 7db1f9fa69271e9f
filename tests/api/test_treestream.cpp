// The streaming tree walk against the document walk: the same text gives the
// same handler calls in the same order, the same rows stored and the same
// outcome, for well-formed documents of every shape; a text that is broken
// somewhere keeps nothing.
#include "api/DocumentImport.h"
#include "api/RowReader.h"
#include "api/TreeStream.h"
#include "support/ApiFixture.h"
#include "support/TestDatabase.h"

#include <string>
#include <vector>

using docimport::End;
using docimport::Shape;

namespace {

// The defaults are the root: top-level rows are entered "in -1" and get depth 1.
struct Place {
    long id = -1, parent = -1, depth = 0;
};

// What a walk did: the calls of its handlers in order, and how it ended.
struct Trace {
    std::vector<std::string> calls;
    docimport::Outcome outcome;
    long stored = 0;
};

// Runs the same text through the document walk and the stream walk with shared handler bodies, so
// any difference between two traces comes from the walks themselves.
class TreeStreamTest : public ::testing::Test {
protected:
    TreeStreamTest() : db_(ctx_.Dir()) {
        run_.Command = RunCommand::Run;
        ctx_.Get().run = &run_;
        db_.Con().ExecuteNative("CREATE TABLE t (id INTEGER, parent INTEGER, depth INTEGER);");
        platform::SetPumpHook([this] {
            // Pauses at exactly the chosen pump call. The counter starts at 0 and goes up, so -1
            // means no pause.
            if (++pumps_ == pauseAtPump_) run_.Command = RunCommand::Pause;
        });
    }
    ~TreeStreamTest() override {
        // The hook and the run pointer refer to members of this fixture and must not outlive it.
        platform::SetPumpHook({});
        ctx_.Get().run = nullptr;
    }

    // One handler for both walks: a row with id 0 (a contents list) hands its
    // parent on; failOn raises an error of the node, abortOn ends the walk.
    std::optional<Place> Enter(RowReader& row, const Place& parent, Trace& t) {
        const long id = row.Long("id");
        // Recorded before the checks that throw, so a node that fails or aborts still appears in
        // the trace.
        t.calls.push_back("enter " + std::to_string(id) + " in " + std::to_string(parent.id));
        if (id == failOn_) throw RuntimeError(6, "test", "Overflow");
        if (id == abortOn_) throw docimport::WalkAborted(-2147217900, "test", "disk full");
        if (id == 0) return parent;
        return Place{id, parent.id, parent.depth + 1};
    }
    // A contents list was given its parent's place, so leaving it records and stores the parent
    // once more. Item 1 holding item 2 gives "leave 2", "leave 1" for the list and "leave 1" for
    // the row: three table rows from two items. Both walks do this alike, so stored counts are for
    // comparing, not for counting items.
    void Leave(const Place& self, Trace& t) {
        t.calls.push_back("leave " + std::to_string(self.id));
        db_.Con().Execute("INSERT INTO t VALUES (" + std::to_string(self.id) + ", " +
                          std::to_string(self.parent) + ", " + std::to_string(self.depth) + ");");
    }
    void Failed(const std::exception& e, const Place& parent, Trace& t) {
        t.calls.push_back("failed in " + std::to_string(parent.id) + ": " + e.what());
    }
    // Counts and then empties the table, so the second walk of a pair starts from nothing. The
    // recordset is closed before the delete so that no open read is left on the table.
    long Stored() {
        auto rs = db_.Con().OpenRecordset("SELECT COUNT(*) FROM t;");
        const long n = rs->Field(0).ToLong();
        rs->Close();
        db_.Con().Execute("DELETE FROM t;");
        return n;
    }
    // A walk that was paused leaves the command at Pause and the pump counter raised. Without this
    // the stream walk would begin under other conditions than the document walk before it.
    void Reset() {
        run_.Command = RunCommand::Run;
        pumps_ = 0;
    }

    Trace Dom(const std::string& text, const docimport::TreeOptions& options) {
        Reset();
        Trace t;
        xml::Document doc;
        // A text that does not parse is walked all the same; the outcome then carries the shape to
        // compare.
        doc.LoadXML(text);
        docimport::TreeHandlers<Place> h;
        h.enter = [&](const xml::Node& node, const Place& parent) {
            // The document walk hands over a node and the stream walk a reader. Wrapping the node
            // here lets both use the same Enter.
            RowReader row(node);
            return Enter(row, parent, t);
        };
        h.leave = [&](const xml::Node&, const Place& self) { Leave(self, t); };
        h.failed = [&](const std::exception& e, const Place& parent) { Failed(e, parent, t); };
        t.outcome = docimport::WalkTree(db_.Con(), docimport::RowsetRows(doc), Place{}, options, h);
        t.stored = Stored();
        return t;
    }
    Trace Stream(const std::string& text, const docimport::TreeOptions& options) {
        Reset();
        Trace t;
        docimport::StreamHandlers<Place> h;
        h.enter = [&](RowReader& row, const Place& parent) { return Enter(row, parent, t); };
        h.leave = [&](const Place& self) { Leave(self, t); };
        h.failed = [&](const std::exception& e, const Place& parent) { Failed(e, parent, t); };
        // Takes the text itself, without a document built first. Handlers may therefore already
        // have run when a later part of the text turns out to be broken.
        t.outcome = docimport::StreamTree(db_.Con(), text, Place{}, options, h);
        t.stored = Stored();
        return t;
    }

    TestContext ctx_{0};
    TestDatabase db_;
    RunControl run_;
    // -1 switches each of these off. Zero would not do for the ids, since nodes without an id read
    // as 0.
    long pumps_ = 0, pauseAtPump_ = -1;
    long failOn_ = -1, abortOn_ = -1;
};

std::string Item(long id, const std::string& contents = "") {
    if (contents.empty()) return "<row id=\"" + std::to_string(id) + "\" />";
    return "<row id=\"" + std::to_string(id) + "\"><rowset name=\"contents\">" + contents +
           "</rowset></row>";
}

std::string List(const std::string& rows) {
    return ApiDocument("<rowset name=\"assets\">" + rows + "</rowset>");
}

// The document walk is the reference: the cases state no expected results, just that both walks
// agree on them.
TEST_F(TreeStreamTest, EveryWellFormedDocumentWalksAsItsDocumentTreeDoes) {
    std::string deep = Item(99);
    for (int i = 98; i >= 90; --i)
        deep = Item(i, deep);
    std::string many;
    for (int i = 1; i <= 40; ++i)
        many += Item(i, Item(1000 + i) + Item(2000 + i));
    const std::string nested = Item(1, Item(2, Item(3, Item(4)) + Item(5))) + Item(6);
    const struct Case {
        const char* what;
        std::string text;
        // Values after the text fill failOn, abortOn, pauseAtPump and maxDepth in this order, so a
        // case has to write -1 for those it skips.
        long failOn = -1, abortOn = -1, pauseAtPump = -1;
        int maxDepth = 64;
    } cases[] = {
        {"nested contents, stored before their container", List(nested)},
        {"a failing node skips its subtree", List(Item(1, Item(3, Item(4)) + Item(5)) + Item(6)),
         3},
        {"a failing top-level row", List(Item(3, Item(4)) + Item(6)), 3},
        {"an aborted walk rolls back", List(Item(1, Item(3) + Item(5)) + Item(6)), -1, 5},
        {"text between rows is a node of its own",
         List(Item(1) + " stray text " + Item(2, "more" + Item(3)))},
        {"an empty contents list", List(Item(1, "<rowset name=\"contents\" />") + Item(2))},
        {"nesting deeper than the limit", List(deep + Item(7)), -1, -1, -1, 8},
        {"a stop at a node check", List(many), -1, -1, 2},
        {"a stop after a top-level row with rows left", List(Item(1) + Item(2) + Item(3)), -1, -1,
         1},
        {"a stop after the last top-level row", List(Item(1) + Item(2) + Item(3)), -1, -1, 3},
        {"only the first rowset of the result",
         ApiDocument("<rowset name=\"a\">" + Item(1) + "</rowset><rowset name=\"b\">" + Item(2) +
                     "</rowset>")},
        {"the rowset of an answer wrapped in another element",
         "<?xml version='1.0'?><wrap><eveapi version=\"2\"><result><rowset>" + Item(8) +
             "</rowset></result></eveapi></wrap>"},
        {"no rowset", ApiDocument("<paidUntil>2012-01-01</paidUntil>")},
        {"an empty rowset", List("")},
        {"a rowset of blanks", List("\n  \n")},
        {"a rowset outside the result", "<eveapi><rowset>" + Item(1) + "</rowset></eveapi>"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        // Set once per case and left alone by Reset, so both walks meet the same failure, abort or
        // pause.
        failOn_ = c.failOn;
        abortOn_ = c.abortOn;
        pauseAtPump_ = c.pauseAtPump;
        docimport::TreeOptions options;
        options.maxDepth = c.maxDepth;
        // Small intervals let short documents reach the stop points: a pump for each top-level row
        // makes pauseAtPump count those rows, and the node check comes every 20 nodes.
        options.pumpEveryTop = 1;
        options.checkEveryNode = 20;
        // Initialisers in one declaration run from left to right, so the document walk has
        // finished and its rows are cleared before the stream walk starts.
        const Trace dom = Dom(c.text, options), stream = Stream(c.text, options);
        EXPECT_EQ(stream.calls, dom.calls) << c.what;
        EXPECT_EQ(stream.outcome.shape, dom.outcome.shape) << c.what;
        EXPECT_EQ(stream.outcome.end, dom.outcome.end) << c.what;
        EXPECT_EQ(stream.outcome.rows, dom.outcome.rows) << c.what;
        EXPECT_EQ(stream.outcome.failedRows, dom.outcome.failedRows) << c.what;
        // Compares just whether there is a failure, not its number or text.
        EXPECT_EQ(stream.outcome.failure.has_value(), dom.outcome.failure.has_value()) << c.what;
        EXPECT_EQ(stream.stored, dom.stored) << c.what;
        EXPECT_FALSE(db_.Con().InTransaction()) << c.what;
    }
}

// The stream can reach complete rows before it meets the break. Rows handled up to then must not
// stay, and the outcome has to match that of a text that never parsed.
TEST_F(TreeStreamTest, ATextBrokenAnywhereKeepsNothingOfItsRows) {
    // The first two cases are cut from this text. Adding 8 to the position of row 3 keeps "<row
    // id=" and drops the rest, so the text ends inside a tag.
    const std::string whole = List(Item(1, Item(2)) + Item(3));
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut off after its rows", whole.substr(0, whole.find("</result>"))},
        {"cut off in a row", whole.substr(0, whole.find("<row id=\"3\"") + 8)},
        {"a closing tag that does not match", List(Item(1) + "<row id=\"2\"></rowset>")},
        {"an entity it declares", "<!DOCTYPE eveapi [<!ENTITY x \"1\">]>" + List(Item(1))},
    };
    for (const auto& c : cases) {
        const Trace t = Stream(c.text, {});
        // NotParsed is expected even where rows came before the break, so a caller cannot take
        // such a text for a short but whole document.
        EXPECT_EQ(t.outcome.shape, Shape::NotParsed) << c.what;
        EXPECT_EQ(t.stored, 0) << c.what;
        // The break shows in the shape alone; failure is for errors raised while handling rows.
        EXPECT_FALSE(t.outcome.failure) << c.what;
        // The early end must also close the transaction, or the next case would start inside it.
        EXPECT_FALSE(db_.Con().InTransaction()) << c.what;
    }
}

} // namespace
