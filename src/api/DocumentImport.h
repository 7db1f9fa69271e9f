// The import of one API document, shared by every importer: the rows of its
// rowset walked in document order inside one transaction, events let run and
// the stop check made between rows, and an outcome that tells a complete walk
// from one that Pause, Exit or a failure ended early. Asset lists nest rowsets
// inside rows; WalkTree walks them depth first with the context each parent
// row gives its contents.
#pragma once

#include "api/RowReader.h"
#include "platform/Database.h"
#include "platform/Hooks.h"
#include "platform/RuntimeError.h"
#include "platform/xml/Document.h"
#include "shell/RunControl.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace docimport {

// The rowset every game API answer carries its rows in.
inline constexpr const char* kRowsetPath = "//eveapi/result/rowset";

// What a document offered to walk.
enum class Shape { NotParsed, NoRowset, NoRows, Rows };
// How a walk ended.
enum class End { Complete, Stopped, Failed };
// What becomes of the rows stored by a walk that did not complete: documents
// that add rows keep them (the next import skips them as duplicates), documents
// that replace an owner's rows roll back so the owner keeps its previous rows.
enum class EarlyEnd { Keep, RollBack };

struct Outcome {
    Shape shape = Shape::NotParsed;
    End end = End::Complete;
    long rows = 0;                       // rows (for a tree: nodes) handed to the handler
    long failedRows = 0;                 // tree nodes skipped because of a failure of their own
    std::optional<RuntimeError> failure; // why the walk failed
    bool Completed() const { return end == End::Complete; }
};

// The rows of a document: the child nodes of its first rowset at rowsetPath,
// or every node an XPath selection gives (Select).
// Rows that another source mapped onto the API's attribute names come in
// fields instead (see MappedRows).
struct Rows {
    Shape shape = Shape::NotParsed;
    xml::NodeList nodes;
    std::vector<FieldRow> fields;
    long Count() const { return static_cast<long>(fields.empty() ? nodes.size() : fields.size()); }
};
// Rows of another source: NoRows when there are none.
Rows MappedRows(std::vector<FieldRow> fields);
Rows RowsetRows(const xml::Document& doc, const std::string& rowsetPath = kRowsetPath);
// A selection of rows: NoRowset when the document has no rowset at rowsetPath,
// NoRows when the selection is empty.
Rows SelectedRows(const xml::Document& doc, const std::string& xpath,
                  const std::string& rowsetPath = kRowsetPath);

// Raised by a row handler to end the whole walk as failed (a row that could not
// be stored), where any other exception of a tree node skips only that node.
class WalkAborted : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
    explicit WalkAborted(const RuntimeError& cause) : RuntimeError(cause) {}
};

struct WalkOptions {
    EarlyEnd earlyEnd = EarlyEnd::Keep;
    // Events run after every this many rows.
    long pumpEvery = 25;
};

// onRow gets each row and its number (1, 2, ...). After each row: events every
// pumpEvery rows, then the stop check; a stop with rows left ends the walk as
// Stopped. An exception from onRow ends it as Failed. Rows stored before are
// committed or rolled back as options.earlyEnd says; a complete walk commits.
// A commit that fails makes the walk Failed. Nothing is raised.
// whenComplete runs inside the walk's transaction once every row is in, before
// the commit: the importer stores the document's cache copy there, so that the
// copy becomes valid with the rows; what it raises fails the walk.
using RowHandler = std::function<void(const xml::Node& row, long number)>;
Outcome Walk(db::Connection& con, const Rows& rows, const WalkOptions& options,
             const RowHandler& onRow, const std::function<void()>& whenComplete = {});
// The same walk over the rows of either source, each read through a RowReader.
using ReaderHandler = std::function<void(RowReader& row, long number)>;
Outcome WalkRows(db::Connection& con, const Rows& rows, const WalkOptions& options,
                 const ReaderHandler& onRow, const std::function<void()>& whenComplete = {});

struct TreeOptions {
    EarlyEnd earlyEnd = EarlyEnd::RollBack;
    // Events run after every this many top-level rows ...
    long pumpEveryTop = 25;
    // ... and before every this many-th node at any depth, with a stop check.
    long checkEveryNode = 100;
    // Nodes deeper than this below the rowset fail (a document cannot exhaust the stack).
    int maxDepth = 64;
};

template <class Context> struct TreeHandlers {
    // Before the node's children, with the context its parent gave its contents;
    // returns the context for the node's own children, or nothing to skip them.
    std::function<std::optional<Context>(const xml::Node& node, const Context& parent)> enter;
    // After the node's children, with the context enter returned.
    std::function<void(const xml::Node& node, const Context& self)> leave;
    // A node whose enter, leave or subtree raised: the rest of it is skipped
    // and the walk goes on with its next sibling.
    std::function<void(const std::exception& e, const Context& parent)> failed;
};

namespace detail {
struct StopWalk {};

// Counts nodes, lets events run and makes the stop check every checkEvery nodes.
struct NodeCounter {
    long nodes = 0;
    long checkEvery = 0;
    // counted: what a node brings as soon as it is counted, before the check.
    void Next(const std::function<void()>& counted = {}) {
        ++nodes;
        if (counted) counted();
        if (checkEvery > 0 && nodes % checkEvery == 0) {
            platform::Pump();
            if (StopRequested()) throw StopWalk{};
        }
    }
};

Outcome Finish(db::Transaction& tx, Outcome outcome, EarlyEnd earlyEnd);
// The outcome of a walk whose transaction could not begin.
Outcome NotBegun(Outcome outcome, const std::exception& e);

template <class Context>
void VisitNode(const xml::Node& node, const Context& parent, int depth, const TreeOptions& options,
               const TreeHandlers<Context>& h, NodeCounter& counter, Outcome& outcome) {
    counter.Next();
    try {
        if (depth > options.maxDepth)
            throw RuntimeError(errnum::Overflow, "Tarnfetch", "Rows nested too deeply");
        std::optional<Context> self = h.enter(node, parent);
        if (!self) return;
        for (pugi::xml_node c = node.Raw().first_child(); c; c = c.next_sibling())
            VisitNode(xml::Node(c), *self, depth + 1, options, h, counter, outcome);
        if (h.leave) h.leave(node, *self);
    } catch (const WalkAborted&) {
        throw;
    } catch (const StopWalk&) {
        throw;
    } catch (const std::exception& e) {
        ++outcome.failedRows;
        if (h.failed) h.failed(e, parent);
    }
}
} // namespace detail

// Walks the top-level rows and, depth first, every node below them (rows and
// the rowsets of their contents alike), in one transaction. A WalkAborted from
// a handler ends the walk as Failed; a stop at a check ends it as Stopped;
// either rolls back or keeps as options.earlyEnd says. Nothing is raised.
template <class Context>
Outcome WalkTree(db::Connection& con, const Rows& rows, const Context& root,
                 const TreeOptions& options, const TreeHandlers<Context>& handlers) {
    Outcome outcome;
    outcome.shape = rows.shape;
    if (rows.shape != Shape::Rows) return outcome;
    try {
        db::Transaction tx(con);
        detail::NodeCounter counter{0, options.checkEveryNode};
        long top = 0;
        try {
            for (const xml::Node& row : rows.nodes) {
                detail::VisitNode(row, root, 1, options, handlers, counter, outcome);
                ++top;
                if (options.pumpEveryTop > 0 && top % options.pumpEveryTop == 0) platform::Pump();
                if (StopRequested() && top < static_cast<long>(rows.nodes.size())) {
                    outcome.end = End::Stopped;
                    break;
                }
            }
        } catch (const detail::StopWalk&) {
            outcome.end = End::Stopped;
        } catch (const std::exception& e) {
            outcome.end = End::Failed;
            outcome.failure = RuntimeError::From(e, "Tarnfetch");
        }
        outcome.rows = counter.nodes;
        return detail::Finish(tx, std::move(outcome), options.earlyEnd);
    } catch (const std::exception& e) {
        return detail::NotBegun(std::move(outcome), e);
    }
}

} // namespace docimport
