/*
 * Walks a document's rows inside one database transaction and reports how the walk ended.
 * RowsetRows, SelectedRows and MappedRows prepare the rows and their shape; Walk and WalkRows
 * adapt them to WalkCounted, which calls the handler row by row. Finish then commits or rolls
 * back. Exceptions from handlers and from the transaction's begin or commit become a Failed
 * outcome.
 */
#include "api/DocumentImport.h"

namespace docimport {

namespace {
// Sets rowset only when the document is not empty; otherwise the shape keeps its default,
// NotParsed.
Rows Classify(const xml::Document& doc, const std::string& rowsetPath, xml::Node& rowset) {
    Rows rows;
    if (doc.Empty()) return rows;
    rowset = doc.SelectSingleNode(rowsetPath);
    rows.shape = !rowset ? Shape::NoRowset : rowset.HasChildNodes() ? Shape::Rows : Shape::NoRows;
    return rows;
}
} // namespace

Rows RowsetRows(const xml::Document& doc, const std::string& rowsetPath) {
    xml::Node rowset;
    Rows rows = Classify(doc, rowsetPath, rowset);
    if (rows.shape == Shape::Rows) rows.nodes = rowset.ChildNodes();
    return rows;
}

Rows SelectedRows(const xml::Document& doc, const std::string& xpath,
                  const std::string& rowsetPath) {
    xml::Node rowset;
    Rows rows = Classify(doc, rowsetPath, rowset);
    // The rowset is checked first, so a missing or childless one decides the shape and the XPath
    // selection is not run.
    if (rows.shape != Shape::Rows) return rows;
    rows.nodes = doc.SelectNodes(xpath);
    if (rows.nodes.empty()) rows.shape = Shape::NoRows;
    return rows;
}

namespace detail {
// A Stopped walk under RollBack is undone but does not count as a download failure. An exception
// from Commit or Rollback replaces any failure the walk already held.
Outcome Finish(db::Transaction& tx, Outcome outcome, EarlyEnd earlyEnd) {
    try {
        if (outcome.Completed() || earlyEnd == EarlyEnd::Keep)
            tx.Commit();
        else
            tx.Rollback();
    } catch (const std::exception& e) {
        // nothing of the walk is stored
        outcome.end = End::Failed;
        outcome.failure = RuntimeError::From(e, "Tarnfetch");
    }
    // a failed import is a failed download of the cycle
    if (outcome.end == End::Failed) CountDownloadFailure();
    return outcome;
}
Outcome NotBegun(Outcome outcome, const std::exception& e) {
    outcome.end = End::Failed;
    outcome.failure = RuntimeError::From(e, "Tarnfetch");
    // Finish is not reached when the transaction cannot begin, so the failure is counted here.
    CountDownloadFailure();
    return outcome;
}
} // namespace detail

Rows MappedRows(std::vector<FieldRow> fields) {
    Rows rows;
    rows.shape = fields.empty() ? Shape::NoRows : Shape::Rows;
    rows.fields = std::move(fields);
    return rows;
}

namespace {
// The rows 0 .. total-1 handed to row(i, number) in one transaction.
template <class RowAt>
Outcome WalkCounted(db::Connection& con, Shape shape, long total, const WalkOptions& options,
                    const RowAt& row, const std::function<void()>& whenComplete) {
    Outcome outcome;
    outcome.shape = shape;
    // Without rows no transaction is opened and whenComplete does not run; end stays Complete, so
    // callers need shape to tell an empty document from an imported one.
    if (shape != Shape::Rows) return outcome;
    try {
        db::Transaction tx(con);
        // This inner try keeps the transaction alive after a handler fails, so that Finish can
        // still apply earlyEnd to the rows stored before.
        try {
            for (long i = 0; i < total; ++i) {
                row(i, outcome.rows + 1);
                // Counted only after the handler returns: if row 8 raises, rows is 7.
                ++outcome.rows;
                if (options.pumpEvery > 0 && outcome.rows % options.pumpEvery == 0)
                    platform::Pump();
                // A stop noticed after the last row is ignored, since nothing is left to skip:
                // with 60 rows, a stop after row 59 ends as Stopped, after row 60 as Complete.
                if (StopRequested() && outcome.rows < total) {
                    outcome.end = End::Stopped;
                    break;
                }
            }
            if (outcome.Completed() && whenComplete) whenComplete();
        } catch (const std::exception& e) {
            outcome.end = End::Failed;
            outcome.failure = RuntimeError::From(e, "Tarnfetch");
        }
        return detail::Finish(tx, std::move(outcome), options.earlyEnd);
    } catch (const std::exception& e) {
        return detail::NotBegun(std::move(outcome), e);
    }
}
} // namespace

// Reads nodes only, so rows made by MappedRows belong in WalkRows.
Outcome Walk(db::Connection& con, const Rows& rows, const WalkOptions& options,
             const RowHandler& onRow, const std::function<void()>& whenComplete) {
    return WalkCounted(
        con, rows.shape, static_cast<long>(rows.nodes.size()), options,
        [&](long i, long number) { onRow(rows.nodes[static_cast<size_t>(i)], number); },
        whenComplete);
}

Outcome WalkRows(db::Connection& con, const Rows& rows, const WalkOptions& options,
                 const ReaderHandler& onRow, const std::function<void()>& whenComplete) {
    // Mapped fields take precedence over nodes, the same choice Rows::Count makes, so the total
    // always matches the list being indexed.
    if (!rows.fields.empty())
        return WalkCounted(
            con, rows.shape, rows.Count(), options,
            [&](long i, long number) {
                RowReader reader(rows.fields[static_cast<size_t>(i)]);
                onRow(reader, number);
            },
            whenComplete);
    return WalkCounted(
        con, rows.shape, rows.Count(), options,
        [&](long i, long number) {
            RowReader reader(rows.nodes[static_cast<size_t>(i)]);
            onRow(reader, number);
        },
        whenComplete);
}

} // namespace docimport
