/*
 * Serves a database connection, its recordsets and their fields through dispatch tables whose
 * entries are small lambdas. Execute on a connection makes a recordset object, its Fields makes a
 * collection, and the collection's Item makes a field that reads the recordset when it is asked.
 * Each of these holds a counted reference to the object it came from, so a field keeps its
 * recordset and connection alive after the caller has let go of them. Row access goes through
 * RecordsetObject::Rows, which raises an error once the recordset is closed. Native code reaches
 * the db::Connection inside through ConnectionOf and Open.
 */
#include "platform/com/AdoObjects.h"

#include "platform/RuntimeError.h"
#include "platform/com/Dispatch.h"
#include "platform/db/ConnectionString.h"

#include <cctype>
#include <memory>
#include <strings.h>

namespace com::ado {

// {41C480C2-5852-4E8F-A639-5A5DC5DE24D6}
const IID IID_Connection = {
    0x41C480C2, 0x5852, 0x4E8F, {0xA6, 0x39, 0x5A, 0x5D, 0xC5, 0xDE, 0x24, 0xD6}};

namespace {

// As an unsigned value this is 0x800A0E79. Being negative it passes HResultOfNumber unchanged,
// while a caller that uses ErrorOfHResult gets the low word, 3705, as the error number.
constexpr long kObjectOpen = -2146824583; // operation not allowed when the object is open
const char* const kConnectionSource = "ADODB.Connection";
const char* const kRecordsetSource = "ADODB.Recordset";

// Statements that answer with rows; the others run without a recordset.
bool ReturnsRows(const std::string& sql) {
    // The first word alone decides. Blanks and opening brackets before it are skipped, so "
    // (select 1)" gives SELECT.
    size_t i = 0;
    // The cast is needed because isspace and isalpha are undefined for negative values, which a
    // byte above 127 gives where char is signed.
    while (i < sql.size() && (std::isspace(static_cast<unsigned char>(sql[i])) || sql[i] == '('))
        ++i;
    std::string word;
    // Reading stops at the first character that is no letter, so "select*" still gives SELECT; an
    // empty statement gives an empty word and counts as one without rows.
    while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    return word == "SELECT" || word == "WITH" || word == "PRAGMA" || word == "VALUES";
}

class RecordsetObject;

// Holds a position, not a value: name and value are read through rs_ at each call. A field object
// used after the recordset was closed therefore raises the closed error.
class FieldObject final : public DispatchObject<FieldObject> {
public:
    FieldObject(ComPtr<RecordsetObject> rs, int index) : rs_(std::move(rs)), index_(index) {}
    static const DispatchTable<FieldObject>& Table();

private:
    ComPtr<RecordsetObject> rs_;
    int index_;
};

class FieldsObject final : public DispatchObject<FieldsObject> {
public:
    explicit FieldsObject(ComPtr<RecordsetObject> rs) : rs_(std::move(rs)) {}
    static const DispatchTable<FieldsObject>& Table();

private:
    ComPtr<RecordsetObject> rs_;
};

class ConnectionObject;

// A null rows_ is the closed state, reached either by Close or from the start for a statement that
// gives no rows.
class RecordsetObject final : public DispatchObject<RecordsetObject> {
public:
    // A recordset over rows, or a closed one for a statement without rows.
    RecordsetObject(ComPtr<ConnectionObject> con, std::unique_ptr<db::Recordset> rows)
        : con_(std::move(con)), rows_(std::move(rows)) {}
    static const DispatchTable<RecordsetObject>& Table();

    // The gate for all work on rows: it never returns a closed recordset, so callers need no check
    // of their own.
    db::Recordset& Rows() {
        if (!rows_ || !rows_->IsOpen())
            throw RuntimeError(errnum::DbConnectionClosed, kRecordsetSource,
                               "Operation is not allowed when the object is closed.");
        return *rows_;
    }
    bool IsOpen() const { return rows_ && rows_->IsOpen(); }
    // Closing goes through Rows, so a second Close, or one on a recordset that never had rows,
    // raises the closed error. The connection reference is kept until the object itself goes.
    void Close() {
        Rows().Close();
        rows_.reset();
    }
    // A field by position or by name (case-insensitive).
    int FieldIndex(const VARIANT& which) {
        // Taken before the key is looked at, so a closed recordset reports that it is closed and
        // not that the item is missing.
        db::Recordset& rs = Rows();
        ::Variant key = ToVariant(which);
        // The type of the key chooses the lookup: the text "2" is searched as a field name, the
        // number 2 is a position.
        if (key.IsText()) {
            // With duplicate names, as a join can give, the first field wins; the later ones are
            // reachable by position only.
            for (int i = 0; i < rs.FieldCount(); ++i)
                if (strcasecmp(rs.FieldName(i).c_str(), key.ToString().c_str()) == 0) return i;
        } else {
            // Positions count from 0: with three fields 0 to 2 are accepted, while -1 and 3 fall
            // through to the error below.
            int32_t i = key.ToLong();
            if (i >= 0 && i < rs.FieldCount()) return i;
        }
        throw RuntimeError(errnum::DbItemNotFound, kRecordsetSource,
                           "Item cannot be found in the collection corresponding to the requested "
                           "name or ordinal.");
    }

private:
    ComPtr<ConnectionObject> con_; // the recordset's active connection stays while it lives
    // Declared after con_ and so destroyed before it: the rows go while their connection still
    // exists.
    std::unique_ptr<db::Recordset> rows_;
};

class ConnectionObject final : public DispatchObject<ConnectionObject> {
public:
    // Both interfaces are answered with the same IDispatch pointer. ConnectionObjectOf casts back
    // from that type, so the two must change together.
    void* FindInterface(REFIID iid) {
        return iid == IID_IDispatch || iid == IID_Connection ? static_cast<IDispatch*>(this)
                                                             : nullptr;
    }
    static const DispatchTable<ConnectionObject>& Table();

    db::Connection con;
    std::string connectionString; // as set, before an open
};

const DispatchTable<FieldObject>& FieldObject::Table() {
    // Built once, on the first call, and shared by all fields. DISPID_VALUE makes Value the
    // default member, so a late-bound caller may leave its name out.
    static const DispatchTable<FieldObject> table(
        kRecordsetSource,
        {
            {.name = "Value",
             .id = DISPID_VALUE,
             .get = [](FieldObject& f, const DispArgs&,
                       Var& r) { r = Var::From(f.rs_->Rows().Field(f.index_)); }},
            {.name = "Name",
             .id = 1,
             .get = [](FieldObject& f, const DispArgs&,
                       Var& r) { r = Var::Text(f.rs_->Rows().FieldName(f.index_)); }},
        });
    return table;
}

const DispatchTable<FieldsObject>& FieldsObject::Table() {
    // Item is the default member here, which is what lets a caller write Fields("x") without
    // naming it.
    static const DispatchTable<FieldsObject> table(
        kRecordsetSource, {
                              {.name = "Item",
                               .id = DISPID_VALUE,
                               .params = {"Index"},
                               .get =
                                   [](FieldsObject& f, const DispArgs& a, Var& r) {
                                       // An unknown name or position raises here, before a field
                                       // object is made.
                                       const int i = f.rs_->FieldIndex(a.At(0));
                                       ComPtr<FieldObject> field = FieldObject::Create(f.rs_, i);
                                       r = Var::Object(field.Get());
                                   }},
                              {.name = "Count",
                               .id = 1,
                               .get = [](FieldsObject& f, const DispArgs&,
                                         Var& r) { r = Var::Long(f.rs_->Rows().FieldCount()); }},
                          });
    return table;
}

const DispatchTable<RecordsetObject>& RecordsetObject::Table() {
    // State is the one member that answers on a closed recordset, because it asks IsOpen; the
    // others go through Rows and raise.
    static const DispatchTable<RecordsetObject> table(
        kRecordsetSource,
        {
            {.name = "EOF",
             .id = 1,
             .get = [](RecordsetObject& rs, const DispArgs&,
                       Var& r) { r = Var::Bool(rs.Rows().IsEOF()); }},
            {.name = "BOF",
             .id = 2,
             .get = [](RecordsetObject& rs, const DispArgs&,
                       Var& r) { r = Var::Bool(rs.Rows().IsBOF()); }},
            {.name = "MoveNext",
             .id = 3,
             .call = [](RecordsetObject& rs, const DispArgs&, Var&) { rs.Rows().MoveNext(); }},
            {.name = "Fields",
             .id = 4,
             .get =
                 [](RecordsetObject& rs, const DispArgs&, Var& r) {
                     // Called only for its check: Fields on a closed recordset fails at once and
                     // not at the first use of the collection.
                     rs.Rows();
                     // The explicit ComPtr takes a reference of its own to the recordset, so the
                     // collection stays usable after the caller releases the recordset.
                     ComPtr<FieldsObject> fields =
                         FieldsObject::Create(ComPtr<RecordsetObject>(&rs));
                     r = Var::Object(fields.Get());
                 }},
            {.name = "Close",
             .id = 5,
             .call = [](RecordsetObject& rs, const DispArgs&, Var&) { rs.Close(); }},
            {.name = "State",
             .id = 6,
             .get = [](RecordsetObject& rs, const DispArgs&,
                       Var& r) { r = Var::Long(rs.IsOpen() ? kStateOpen : kStateClosed); }},
            {.name = "RecordCount",
             .id = 7,
             .get = [](RecordsetObject& rs, const DispArgs&,
                       Var& r) { r = Var::Long(static_cast<int32_t>(rs.Rows().RecordCount())); }},
        });
    return table;
}

const DispatchTable<ConnectionObject>& ConnectionObject::Table() {
    // A count in optional applies to the last parameters: Open takes 0 to 4 arguments, Execute 1
    // to 3. Options is accepted by both but not read.
    static const DispatchTable<ConnectionObject> table(
        kConnectionSource,
        {
            {.name = "ConnectionString",
             .id = 1,
             .get =
                 [](ConnectionObject& c, const DispArgs&, Var& r) {
                     // the password of a connection string is never handed out
                     r = Var::Text(c.con.IsOpen()
                                       ? c.con.ConnectionString()
                                       : db::detail::ConnectionString(c.connectionString).Masked());
                 },
             .put =
                 [](ConnectionObject& c, const DispArgs& a, Var&) {
                     // While the connection is open the getter reports the connection's own
                     // string, so the stored one may not be changed through this member.
                     if (c.con.IsOpen())
                         throw RuntimeError(kObjectOpen, kConnectionSource,
                                            "Operation is not allowed when the object is open.");
                     c.connectionString = a.PutText();
                 }},
            {.name = "CommandTimeout",
             .id = 2,
             .get = [](ConnectionObject& c, const DispArgs&,
                       Var& r) { r = Var::Long(static_cast<int32_t>(c.con.CommandTimeout())); },
             .put = [](ConnectionObject& c, const DispArgs& a,
                       Var&) { c.con.SetCommandTimeout(a.PutLong()); }},
            {.name = "ConnectionTimeout",
             .id = 3,
             .get = [](ConnectionObject& c, const DispArgs&,
                       Var& r) { r = Var::Long(static_cast<int32_t>(c.con.ConnectionTimeout())); }},
            {.name = "State",
             .id = 4,
             .get = [](ConnectionObject& c, const DispArgs&,
                       Var& r) { r = Var::Long(c.con.IsOpen() ? kStateOpen : kStateClosed); }},
            {.name = "Open",
             .id = 5,
             .params = {"ConnectionString", "UserID", "Password", "Options"},
             .optional = 4,
             .call =
                 [](ConnectionObject& c, const DispArgs& a, Var&) {
                     // Without a first argument the string set earlier through ConnectionString is
                     // used; a given one replaces it and stays stored.
                     if (!a.Missing(0)) c.connectionString = a.Text(0);
                     // Text gives an empty string for a missing user or password, so both can be
                     // passed on without a check.
                     c.con.Open(c.connectionString, a.Text(1), a.Text(2));
                 }},
            {.name = "Close",
             .id = 6,
             .call = [](ConnectionObject& c, const DispArgs&, Var&) { c.con.Close(); }},
            {.name = "Execute",
             .id = 7,
             .params = {"CommandText", "RecordsAffected", "Options"},
             .optional = 2,
             .call =
                 [](ConnectionObject& c, const DispArgs& a, Var& r) {
                     const std::string sql = a.Text(0);
                     ComPtr<RecordsetObject> rs;
                     // The choice must come before the statement runs, since the two kinds go
                     // through different calls of the connection.
                     if (ReturnsRows(sql)) {
                         rs = RecordsetObject::Create(ComPtr<ConnectionObject>(&c),
                                                      c.con.OpenRecordset(sql));
                         // No count is known for a statement with rows, so -1 is written. SetLong
                         // leaves the argument alone when it was omitted or not passed by
                         // reference.
                         a.SetLong(1, -1);
                     } else {
                         const long changed = c.con.Execute(sql);
                         // The caller gets an object in this case too, but a closed one: after an
                         // update of 3 rows RecordsAffected is 3 and the recordset's State is
                         // kStateClosed.
                         rs = RecordsetObject::Create(ComPtr<ConnectionObject>(&c), nullptr);
                         a.SetLong(1, static_cast<int32_t>(changed));
                     }
                     r = Var::Object(rs.Get());
                 }},
        });
    return table;
}

} // namespace

ComPtr<IDispatch> CreateConnection() {
    ComPtr<ConnectionObject> c = ConnectionObject::Create();
    // Detach and Adopt move the one existing reference to the IDispatch pointer without touching
    // the count; the explicit constructor would add a second one that nobody releases.
    return ComPtr<IDispatch>::Adopt(c.Detach());
}

namespace {
// The pointer returned is borrowed: d gives its reference back on return, so the result is valid
// only while the caller holds the object.
ConnectionObject* ConnectionObjectOf(IUnknown* object) {
    if (!object) return nullptr;
    ComPtr<IDispatch> d;
    if (FAILED(object->QueryInterface(IID_Connection, d.OutVoid())) || !d) return nullptr;
    // only the objects made here answer this interface
    return static_cast<ConnectionObject*>(d.Get());
}
} // namespace

// Points into the object and adds no reference, so the caller must keep the object alive for as
// long as it uses the connection.
db::Connection* ConnectionOf(IUnknown* object) {
    ConnectionObject* c = ConnectionObjectOf(object);
    return c ? &c->con : nullptr;
}

// A null or foreign object raises ObjectRequired. The string is stored before the attempt, so it
// can still be read, masked, when opening fails.
void Open(IUnknown* object, const std::string& connectionString) {
    ConnectionObject* c = ConnectionObjectOf(object);
    if (!c) throw RuntimeError(errnum::ObjectRequired, kConnectionSource, "Object required");
    c->connectionString = connectionString;
    c->con.Open(connectionString);
}

} // namespace com::ado
