/*
 * Runs flat and nested API documents through docimport's walks and checks what reaches the
 * database. A walk takes the rows found by RowsetRows, calls back for each node inside one
 * transaction, and reports the document's shape, how the walk ended and how many rows it handled.
 * The pump hook is the point where a test can look at the database from outside or change the run
 * command, which the walk then obeys. Further tests cover RowReader's conversions, and the cache
 * file object that hands its parsed document to the import.
 */
#include "api/DocumentImport.h"
#include "api/RowReader.h"
#include "api/cXMLCacheFile.h"
#include "support/ApiFixture.h"
#include "support/ErrorNumber.h"
#include "support/GermanLocale.h"
#include "support/TestApi.h"
#include "support/TestDatabase.h"

#include <string>
#include <vector>

using docimport::End;
using docimport::Shape;

namespace {

// Supplies a table to fill, a run command to change and a pump hook that counts its calls. The
// hook runs onPump_ if a test has set it.
class DocumentImportTest : public ::testing::Test {
protected:
    DocumentImportTest() : db_(ctx_.Dir()) {
        run_.Command = RunCommand::Run;
        ctx_.Get().run = &run_;
        db_.Con().ExecuteNative("CREATE TABLE t (id INTEGER, parent INTEGER, depth INTEGER);");
        platform::SetPumpHook([this] {
            ++pumps_;
            if (onPump_) onPump_();
        });
    }
    // The hook captures this and the context holds a pointer to run_. Both are cleared here, since
    // run_ is destroyed before ctx_ and the hook would otherwise refer to a dead fixture.
    ~DocumentImportTest() override {
        platform::SetPumpHook({});
        ctx_.Get().run = nullptr;
    }

    static xml::Document Parse(const std::string& text) {
        xml::Document doc;
        // The result of loading is dropped on purpose: a text that does not parse still yields a
        // document, and the walk has to report it as NotParsed.
        doc.LoadXML(text);
        return doc;
    }
    static std::string Rows(int from, int to) {
        std::string rows;
        for (int i = from; i <= to; ++i)
            rows += "<row id=\"" + std::to_string(i) + "\" />";
        return ApiDocument("<rowset name=\"r\">" + rows + "</rowset>");
    }
    void Insert(long id, long parent = 0, long depth = 0) {
        db_.Con().Execute("INSERT INTO t (id, parent, depth) VALUES (" + std::to_string(id) + ", " +
                          std::to_string(parent) + ", " + std::to_string(depth) + ");");
    }
    long Stored() {
        auto rs = db_.Con().OpenRecordset("SELECT COUNT(*) FROM t;");
        return rs->Field(0).ToLong();
    }
    // Walks with a pump every 25 rows and stores each id. The row number passed in counts from 1:
    // failing at 30 leaves 29 rows stored. The default of -1 matches no row.
    docimport::Outcome WalkIds(const xml::Document& doc, docimport::EarlyEnd earlyEnd,
                               long failAt = -1) {
        return docimport::Walk(db_.Con(), docimport::RowsetRows(doc), {earlyEnd, 25},
                               [&](const xml::Node& node, long number) {
                                   if (number == failAt) throw RuntimeError(6, "test", "Overflow");
                                   Insert(RowReader(node).Long("id"));
                               });
    }

    // The order of these members matters: db_ is built from the folder of ctx_, so ctx_ has to
    // come first.
    TestContext ctx_{0};
    TestDatabase db_;
    RunControl run_;
    int pumps_ = 0;
    std::function<void()> onPump_;
};

TEST_F(DocumentImportTest, TheShapeOfADocumentTellsWhatThereWasToWalk) {
    const struct {
        std::string text;
        Shape shape;
    } cases[] = {
        {"<eveapi><result>", Shape::NotParsed},
        {"", Shape::NotParsed},
        {ApiDocument(""), Shape::NoRowset},
        {ApiDocument("<rowset name=\"r\"></rowset>"), Shape::NoRows},
        {Rows(1, 2), Shape::Rows},
    };
    for (const auto& [text, shape] : cases) {
        docimport::Outcome outcome = WalkIds(Parse(text), docimport::EarlyEnd::Keep);
        EXPECT_EQ(outcome.shape, shape) << text;
        // Shape and end are separate answers. A document that cannot be parsed has nothing to
        // walk, and its walk still counts as completed.
        EXPECT_TRUE(outcome.Completed()) << text;
    }
    // The table is not emptied between cases, so this total also shows that the four documents
    // without rows stored nothing.
    EXPECT_EQ(Stored(), 2);
    EXPECT_FALSE(db_.Con().InTransaction());
}

TEST_F(DocumentImportTest, AWholeDocumentIsOneTransactionWithEventsEvery25Rows) {
    // a second connection sees nothing before the commit
    long visibleDuringWalk = -1;
    db::Connection reader;
    reader.Open(db_.ConnectionString());
    // The hook runs in the middle of the walk, while its transaction is open. The start value of
    // -1 tells a hook that was not called from a count of 0.
    onPump_ = [&] {
        auto rs = reader.OpenRecordset("SELECT COUNT(*) FROM t;");
        visibleDuringWalk = rs->Field(0).ToLong();
    };
    docimport::Outcome outcome = WalkIds(Parse(Rows(1, 60)), docimport::EarlyEnd::Keep);
    EXPECT_EQ(outcome.end, End::Complete);
    EXPECT_EQ(outcome.rows, 60);
    // 60 rows with a pump every 25 give calls at rows 25 and 50; the last ten rows do not reach
    // another.
    EXPECT_EQ(pumps_, 2);
    EXPECT_EQ(visibleDuringWalk, 0);
    EXPECT_EQ(Stored(), 60);
}

// Crosses the two early ends, a stop and a failure, with the two ways to treat the rows stored so
// far. The count of handled rows stays the same after a rollback; just the table differs.
TEST_F(DocumentImportTest, AStopOrAFailureKeepsOrRollsBackTheRowsAsTheImportAsks) {
    const struct {
        const char* what;
        bool stop;
        docimport::EarlyEnd earlyEnd;
        End end;
        long rows, stored;
    } cases[] = {
        {"pause, rows kept", true, docimport::EarlyEnd::Keep, End::Stopped, 25, 25},
        {"pause, rolled back", true, docimport::EarlyEnd::RollBack, End::Stopped, 25, 0},
        {"failure, rows kept", false, docimport::EarlyEnd::Keep, End::Failed, 29, 29},
        {"failure, rolled back", false, docimport::EarlyEnd::RollBack, End::Failed, 29, 0},
    };
    for (const auto& c : cases) {
        db_.Con().Execute("DELETE FROM t;");
        // The case before may have left the command at Pause, which would carry over into this
        // walk.
        run_.Command = RunCommand::Run;
        onPump_ = [&] {
            if (c.stop) run_.Command = RunCommand::Pause;
        };
        // A stop is noticed at the first pump, so 25 rows are done. A failing case passes that
        // pump, then throws at row 30 with 29 done.
        docimport::Outcome outcome = WalkIds(Parse(Rows(1, 60)), c.earlyEnd, c.stop ? -1 : 30);
        EXPECT_EQ(outcome.end, c.end) << c.what;
        EXPECT_EQ(outcome.rows, c.rows) << c.what;
        EXPECT_EQ(Stored(), c.stored) << c.what;
        EXPECT_EQ(outcome.failure.has_value(), !c.stop) << c.what;
        if (outcome.failure) {
            EXPECT_EQ(outcome.failure->Number(), 6);
        }
        EXPECT_FALSE(db_.Con().InTransaction()) << c.what;
    }
}

// The only pump comes at row 25, which is also the last row. Nothing is left undone, so the Exit
// command does not turn the result into Stopped and RollBack does not apply.
TEST_F(DocumentImportTest, AStopAfterTheLastRowIsAWholeDocument) {
    onPump_ = [&] { run_.Command = RunCommand::Exit; };
    docimport::Outcome outcome = WalkIds(Parse(Rows(1, 25)), docimport::EarlyEnd::RollBack);
    EXPECT_EQ(outcome.end, End::Complete);
    EXPECT_EQ(Stored(), 25);
}

// A tree as the asset list nests it: rows with rowsets of contents. The
// context is the row a node sits in.
struct Place {
    // These defaults describe the root above the top-level rows, which therefore get parent -1 and
    // depth 1.
    long id = -1;
    long parent = -1;
    long depth = 0;
};

// Builds the handlers for a nested walk and records the order of storing. What enter returns
// becomes the context of the node's children; leave runs after those children are done.
class TreeWalkTest : public DocumentImportTest {
protected:
    docimport::Outcome WalkTree(const std::string& rows, docimport::TreeOptions options = {}) {
        xml::Document doc = Parse(ApiDocument("<rowset name=\"assets\">" + rows + "</rowset>"));
        docimport::TreeHandlers<Place> h;
        h.enter = [&](const xml::Node& node, const Place& parent) -> std::optional<Place> {
            const long id = RowReader(node).Long("id");
            // The two exceptions differ in reach: a RuntimeError costs this node and its contents,
            // while WalkAborted ends the whole walk.
            if (failOn_ && id == failOn_) throw RuntimeError(6, "test", "Overflow");
            if (abortOn_ && id == abortOn_)
                throw docimport::WalkAborted(-2147217900, "test", "disk full");
            // a contents rowset hands on the row it belongs to
            if (id == 0) return parent;
            return Place{id, parent.id, parent.depth + 1};
        };
        h.leave = [&](const xml::Node& node, const Place& self) {
            if (RowReader(node).Long("id") == 0) return; // a rowset stores nothing
            order_.push_back(self.id);
            Insert(self.id, self.parent, self.depth);
        };
        h.failed = [&](const std::exception& e, const Place& parent) {
            // The text joins the id of the surrounding row and the error, as in "1: Overflow", so
            // a test can check both at once.
            failures_.push_back(std::to_string(parent.id) + ": " + e.what());
        };
        order_.clear();
        return docimport::WalkTree(db_.Con(), docimport::RowsetRows(doc), Place{}, options, h);
    }
    long Column(const char* column, long id) {
        auto rs = db_.Con().OpenRecordset(std::string("SELECT ") + column +
                                          " FROM t WHERE id = " + std::to_string(id) + ";");
        // -99 marks a row that was not stored. It cannot be mistaken for -1, the valid parent of a
        // top-level row.
        return rs->IsEOF() ? -99 : rs->Field(0).ToLong();
    }

    // Zero switches these off. It would be no usable id here, because a contents rowset has no id
    // attribute and reads as 0.
    long failOn_ = 0, abortOn_ = 0;
    std::vector<long> order_;
    std::vector<std::string> failures_;
};

std::string Item(long id, const std::string& contents = "") {
    if (contents.empty()) return "<row id=\"" + std::to_string(id) + "\" />";
    return "<row id=\"" + std::to_string(id) + "\"><rowset name=\"contents\">" + contents +
           "</rowset></row>";
}

TEST_F(TreeWalkTest, ContentsAreStoredBeforeTheirContainerAndEachKnowsItsDepth) {
    // hangar item 1 holds ship 2, which holds containers 3 (with 4 inside) and 5
    docimport::Outcome outcome = WalkTree(Item(1, Item(2, Item(3, Item(4)) + Item(5))) + Item(6));
    EXPECT_EQ(outcome.end, End::Complete);
    // nodes: 6 rows and 3 contents rowsets
    EXPECT_EQ(outcome.rows, 9);
    EXPECT_EQ(order_, (std::vector<long>{4, 3, 5, 2, 1, 6}));
    const struct {
        // Rowsets add no depth, as they pass on their row's place. Item 4 sits in 3, 2 and 1 and
        // has depth 4, although three rowsets lie between.
        long id, parent, depth;
    } expected[] = {{1, -1, 1}, {2, 1, 2}, {3, 2, 3}, {4, 3, 4}, {5, 2, 3}, {6, -1, 1}};
    // the second container sits in the ship, not in the first container
    for (const auto& [id, parent, depth] : expected) {
        EXPECT_EQ(Column("parent", id), parent) << id;
        EXPECT_EQ(Column("depth", id), depth) << id;
    }
}

TEST_F(TreeWalkTest, ANodeThatFailsIsSkippedWithItsContentsAndTheWalkGoesOn) {
    failOn_ = 3;
    docimport::Outcome outcome = WalkTree(Item(1, Item(3, Item(4)) + Item(5)) + Item(6));
    EXPECT_EQ(outcome.end, End::Complete);
    EXPECT_EQ(outcome.failedRows, 1);
    // Item 4 is missing because its container 3 failed before its contents were visited. Container
    // 1 is still stored, after its remaining content 5.
    EXPECT_EQ(order_, (std::vector<long>{5, 1, 6}));
    ASSERT_EQ(failures_.size(), 1u);
    // the handler learns the place the node was in
    EXPECT_EQ(failures_[0], "1: Overflow");
}

TEST_F(TreeWalkTest, AnAbortedOrStoppedTreeRollsBackEverything) {
    abortOn_ = 5;
    docimport::Outcome aborted = WalkTree(Item(1, Item(3) + Item(5)) + Item(6));
    EXPECT_EQ(aborted.end, End::Failed);
    ASSERT_TRUE(aborted.failure);
    EXPECT_EQ(aborted.failure->Description(), "disk full");
    // Item 3 had already been inserted when item 5 aborted the walk, so an empty table shows a
    // real rollback.
    EXPECT_EQ(Stored(), 0);

    abortOn_ = 0;
    std::string rows;
    // Each top-level item makes four nodes, itself, its rowset and two contents. That is 160 in
    // all, so a stop at 100 leaves work undone.
    for (int i = 1; i <= 40; ++i)
        rows += Item(i, Item(1000 + i) + Item(2000 + i));
    onPump_ = [&] { run_.Command = RunCommand::Pause; };
    docimport::Outcome stopped = WalkTree(rows);
    EXPECT_EQ(stopped.end, End::Stopped);
    EXPECT_EQ(stopped.rows, 100); // the check before the 100th node
    EXPECT_EQ(Stored(), 0);
    EXPECT_FALSE(db_.Con().InTransaction());
}

TEST_F(TreeWalkTest, NestingDeeperThanTheLimitFailsThatNodeOnly) {
    // Ten nested rows with nine rowsets between them make 19 levels, well past the limit of 8. The
    // first node too deep is counted as one failure and nothing below it is visited; item 7
    // afterwards proves that the walk goes on.
    std::string deep = Item(99);
    for (int i = 98; i >= 90; --i)
        deep = Item(i, deep);
    docimport::TreeOptions options;
    options.maxDepth = 8; // rows and rowsets count as levels
    docimport::Outcome outcome = WalkTree(deep + Item(7), options);
    EXPECT_EQ(outcome.end, End::Complete);
    EXPECT_EQ(outcome.failedRows, 1);
    EXPECT_EQ(order_.back(), 7);
}

// German number format uses a comma for decimals, so a conversion that followed the locale would
// misread "1234.56".
TEST(RowReader, ReadsNumbersWithAPointWhateverTheLocaleAndAbsentValuesAsZero) {
    TestContext ctx(0);
    GermanLocale german(ctx.Dir());
    if (!german.Active()) GTEST_SKIP() << "no German locale can be built here (localedef)";
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXML("<row price=\"1234.56\" qty=\"12\" when=\"2010-05-03 14:02:11\" "
                            "big=\"3000000000\" name=\"Jita &amp; co\" bad=\"x\" />"));
    RowReader row(doc.DocumentElement());
    // in any order: the search wraps around
    EXPECT_EQ(row.Text("name"), "Jita & co");
    EXPECT_EQ(row.Decimal("price").ToString(), "1234.56");
    EXPECT_EQ(row.Long("qty"), 12);
    EXPECT_EQ(row.Date("when").Format(), "2010-05-03 14:02:11");
    EXPECT_EQ(row.Long("missing"), 0);
    EXPECT_EQ(row.Text("missing"), "");
    // Text that is no number reads as 0, while the same text read as a date raises a type mismatch
    // further down.
    EXPECT_EQ(row.Long("bad"), 0);
    EXPECT_EQ(row.Decimal("big").ToString(), "3000000000");
    // 3000000000 is above 2147483647. Long keeps to the 32-bit range and raises an overflow even
    // where the C++ long is wider; Decimal holds the value.
    EXPECT_EQ(ErrorNumberOf([&] { row.Long("big"); }), errnum::Overflow);
    EXPECT_EQ(row.Byte("qty"), 12);
    EXPECT_EQ(ErrorNumberOf([&] { row.Byte("big"); }), errnum::Overflow);
    EXPECT_EQ(ErrorNumberOf([&] { row.Date("bad"); }), errnum::TypeMismatch);
}

} // namespace

namespace {

// The sandbox has to start first, because the application is given its address.
class CacheHandOnTest : public ApiTest {
protected:
    CacheHandOnTest() {
        StartSandbox();
        StartApplication(sandbox_->BaseUrl());
    }
    long Requests(const std::string& path) const { return CountSandboxRequests(requestLog_, path); }
};

// Marking a cache entry as expired affects the next request, not the stored text.
TEST_F(CacheHandOnTest, AnExpiredMarkMakesTheNextRequestDownloadWhileTheCopyStays) {
    const std::string url = SandboxUrl("/char/AccountBalance.xml.aspx");
    const std::string params = CharParams(kCharacter1);
    {
        cXMLCacheFile cache(Con(), TestApi());
        ASSERT_TRUE(cache.GetXML(url, params, 1));
        // the text is kept as received; its document has the same rows
        EXPECT_EQ(docimport::RowsetRows(cache.Document()).shape, Shape::Rows);
        xml::Document text;
        ASSERT_TRUE(text.LoadXML(cache.XMLFile()));
        // Both sides are compared as serialised by the same parser, so differences in layout
        // between the received text and the document do not matter.
        EXPECT_EQ(cache.Document().Xml(), text.Xml());
        cache.MarkExpired(cache.CRC());
    }
    std::vector<int32_t> states;
    cXMLCacheFile again(Con(), TestApi());
    again.CacheState = [&](int32_t s) { states.push_back(s); };
    ASSERT_TRUE(again.GetXML(url, params, 1));
    EXPECT_EQ(states, std::vector<int32_t>{0});
    // One request for the first download and one after the mark. A copy served from the cache
    // would have left the count at 1.
    EXPECT_EQ(Requests("/char/AccountBalance.xml.aspx"), 2);

    // a stored copy parses on first use
    cXMLCacheFile stored(Con(), TestApi());
    ASSERT_TRUE(stored.Load(again.CRC()));
    EXPECT_EQ(docimport::RowsetRows(stored.Document()).shape, Shape::Rows);
}

} // namespace
