// The tree walk of an asset list straight from its text: a streaming parse
// hands each node below the answer's rowset, with the context its parent gave
// its contents, to the same kind of handlers the document walk has, without
// building a document tree. Memory stays with the rows, whatever the size of
// the list. A text that turns out not to be well-formed, also after its rows,
// keeps nothing of what its rows stored, as a document that does not parse.
#pragma once

#include "api/DocumentImport.h"
#include "api/RowReader.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace docimport {

template <class Context> struct StreamHandlers {
    // Before the node's children, with the context its parent gave its
    // contents; returns the context for the node's own children, or nothing to
    // skip them. A text node between rows comes as a row without attributes.
    std::function<std::optional<Context>(RowReader& row, const Context& parent)> enter;
    // After the node's children, with the context enter returned.
    std::function<void(const Context& self)> leave;
    // A node whose enter or leave raised: the rest of it is skipped and the
    // walk goes on with its next sibling.
    std::function<void(const std::exception& e, const Context& parent)> failed;
    // Each node as it is counted, before the events and the stop check of every
    // checkEveryNode-th node: what it raises ends the walk as a failure.
    std::function<void()> counted;
    // Once the walk's nodes are done (all of them, or those before a stop),
    // before its transaction ends: a handler that stores rows in batches
    // stores its last one here. What it raises fails the walk.
    std::function<void()> finished;
};

namespace detail {
template <class Context> void Finished(const StreamHandlers<Context>& handlers, Outcome& outcome) {
    if (outcome.end == End::Failed || !handlers.finished) return;
    try {
        handlers.finished();
    } catch (const std::exception& e) {
        outcome.end = End::Failed;
        outcome.failure = RuntimeError::From(e, "Tarnfetch");
    }
}
} // namespace detail

namespace detail {

// What the streaming parse hands on: the nodes below the first rowset at
// //eveapi/result/rowset in document order, depth 1 for the rowset's own.
class NodeSink {
public:
    virtual ~NodeSink() = default;
    // An element with its attributes, or a text node (no attributes).
    virtual void Start(const char* const* attributes, int depth) = 0;
    virtual void End(int depth) = 0;
};

struct RowsetScan {
    Shape shape = Shape::NotParsed;
    long topNodes = 0; // the nodes directly below the rowset
};
// Parses the whole text, handing the nodes on as it goes; NotParsed when the
// text turns out not to be well-formed. What the sink raises ends the parse
// and is raised again here.
RowsetScan StreamRowset(std::string_view text, NodeSink& sink);

template <class Context> class TreeSink : public NodeSink {
public:
    TreeSink(const Context& root, const TreeOptions& options, const StreamHandlers<Context>& h,
             Outcome& outcome)
        : counter{0, options.checkEveryNode}, root_(root), options_(options), h_(h),
          outcome_(outcome) {}

    void Start(const char* const* attributes, int depth) override {
        if (skipping_) {
            ++skipping_;
            return;
        }
        // a stop after a top-level node ends the walk when another one follows
        if (depth == 1 && stopAfterTop_) throw StopWalk{};
        counter.Next(h_.counted);
        const Context& parent = contexts_.empty() ? root_ : contexts_.back();
        try {
            if (depth > options_.maxDepth)
                throw RuntimeError(errnum::Overflow, "Tarnfetch", "Rows nested too deeply");
            RowReader row(attributes);
            std::optional<Context> self = h_.enter(row, parent);
            if (!self) {
                skipping_ = 1;
                return;
            }
            contexts_.push_back(std::move(*self));
        } catch (const WalkAborted&) {
            throw;
        } catch (const std::exception& e) {
            Failed(e, parent);
            skipping_ = 1;
        }
    }

    void End(int depth) override {
        if (skipping_) {
            if (--skipping_ == 0) NodeDone(depth);
            return;
        }
        Context self = std::move(contexts_.back());
        contexts_.pop_back();
        if (h_.leave) {
            try {
                h_.leave(self);
            } catch (const WalkAborted&) {
                throw;
            } catch (const std::exception& e) {
                Failed(e, contexts_.empty() ? root_ : contexts_.back());
            }
        }
        NodeDone(depth);
    }

    NodeCounter counter;

private:
    void Failed(const std::exception& e, const Context& parent) {
        ++outcome_.failedRows;
        if (h_.failed) h_.failed(e, parent);
    }
    // After each top-level node: events, then the stop check.
    void NodeDone(int depth) {
        if (depth != 1) return;
        ++top_;
        if (options_.pumpEveryTop > 0 && top_ % options_.pumpEveryTop == 0) platform::Pump();
        stopAfterTop_ = StopRequested();
    }

    const Context& root_;
    const TreeOptions& options_;
    const StreamHandlers<Context>& h_;
    Outcome& outcome_;
    std::vector<Context> contexts_;
    long skipping_ = 0; // > 0 inside a skipped node: the elements open in it
    long top_ = 0;
    bool stopAfterTop_ = false;
};

} // namespace detail

// WalkTree for the text of a document: the top-level rows of the rowset and,
// depth first, every node below them, in one transaction, with the same
// checks, events and outcome; a text that is not well-formed rolls back and
// gives NotParsed. Nothing is raised.
template <class Context>
Outcome StreamTree(db::Connection& con, std::string_view text, const Context& root,
                   const TreeOptions& options, const StreamHandlers<Context>& handlers) {
    Outcome outcome;
    try {
        db::Transaction tx(con);
        detail::TreeSink<Context> sink(root, options, handlers, outcome);
        try {
            outcome.shape = detail::StreamRowset(text, sink).shape;
        } catch (const detail::StopWalk&) {
            outcome.shape = Shape::Rows;
            outcome.end = End::Stopped;
        } catch (const std::exception& e) {
            outcome.shape = Shape::Rows;
            outcome.end = End::Failed;
            outcome.failure = RuntimeError::From(e, "Tarnfetch");
        }
        if (outcome.shape != Shape::Rows) {
            // what a broken text handed on before its fault is not kept
            tx.Rollback();
            Outcome none;
            none.shape = outcome.shape;
            return none;
        }
        outcome.rows = sink.counter.nodes;
        detail::Finished(handlers, outcome);
        return detail::Finish(tx, std::move(outcome), options.earlyEnd);
    } catch (const std::exception& e) {
        return detail::NotBegun(std::move(outcome), e);
    }
}

// A tree that another source mapped onto the rows of an asset list: each
// node's row under the API's attribute names, and its contents.
struct FieldTree {
    struct Node {
        FieldRow row;
        std::vector<size_t> contents; // indexes into nodes
    };
    std::vector<Node> nodes;
    std::vector<size_t> top;
};

namespace detail {
template <class Context>
void VisitField(const FieldTree& tree, size_t index, int depth, int maxDepth,
                TreeSink<Context>& sink) {
    const FieldTree::Node& node = tree.nodes[index];
    const std::vector<const char*> attributes = node.row.Attributes();
    sink.Start(attributes.data(), depth);
    // the sink fails a node nested too deeply; nothing below it is visited
    if (depth <= maxDepth)
        for (size_t child : node.contents)
            VisitField(tree, child, depth + 1, maxDepth, sink);
    sink.End(depth);
}
} // namespace detail

// StreamTree over a mapped tree: the same handlers, checks, events and
// outcome, in one transaction. Nothing is raised.
template <class Context>
Outcome WalkFieldTree(db::Connection& con, const FieldTree& tree, const Context& root,
                      const TreeOptions& options, const StreamHandlers<Context>& handlers) {
    Outcome outcome;
    outcome.shape = tree.top.empty() ? Shape::NoRows : Shape::Rows;
    try {
        db::Transaction tx(con);
        detail::TreeSink<Context> sink(root, options, handlers, outcome);
        try {
            for (size_t top : tree.top)
                detail::VisitField(tree, top, 1, options.maxDepth, sink);
        } catch (const detail::StopWalk&) {
            outcome.end = End::Stopped;
        } catch (const std::exception& e) {
            outcome.end = End::Failed;
            outcome.failure = RuntimeError::From(e, "Tarnfetch");
        }
        outcome.rows = sink.counter.nodes;
        detail::Finished(handlers, outcome);
        return detail::Finish(tx, std::move(outcome), options.earlyEnd);
    } catch (const std::exception& e) {
        return detail::NotBegun(std::move(outcome), e);
    }
}

} // namespace docimport
