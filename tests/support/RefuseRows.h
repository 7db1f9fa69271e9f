// Makes the database refuse the new or changed rows of a table that meet a
// condition (a trigger on either engine), so that tests reach the importers' failure paths.
#pragma once

#include "platform/Database.h"

#include <string>

// `event` is INSERT or UPDATE OF a column; `when` a condition on NEW (and
// OLD for an update; empty: every row).
inline void RefuseRows(db::Connection& con, const std::string& name, const std::string& table,
                       const std::string& event, const std::string& when,
                       const std::string& message) {
    if (con.GetEngine() == db::Engine::PostgreSQL) {
        con.ExecuteNative(
            "CREATE FUNCTION " + name + "_f() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF " +
            (when.empty() ? std::string("TRUE") : when) + " THEN RAISE EXCEPTION '" + message +
            "'; END IF; RETURN NEW; END$$; CREATE TRIGGER " + name + " BEFORE " + event + " ON " +
            table + " FOR EACH ROW EXECUTE FUNCTION " + name + "_f();");
        return;
    }
    con.ExecuteNative("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
                      (when.empty() ? std::string() : " WHEN " + when) +
                      " BEGIN SELECT RAISE(ABORT, '" + message + "'); END;");
}

inline void RefuseInserts(db::Connection& con, const std::string& name, const std::string& table,
                          const std::string& when, const std::string& message = "refused") {
    RefuseRows(con, name, table, "INSERT", when, message);
}

inline void RefuseUpdatesOf(db::Connection& con, const std::string& name, const std::string& table,
                            const std::string& column, const std::string& when,
                            const std::string& message = "refused") {
    RefuseRows(con, name, table, "UPDATE OF " + column, when, message);
}

// Drops a trigger RefuseRows made.
inline void AllowRows(db::Connection& con, const std::string& name, const std::string& table) {
    if (con.GetEngine() == db::Engine::PostgreSQL) {
        con.ExecuteNative("DROP TRIGGER IF EXISTS " + name + " ON " + table +
                          "; DROP FUNCTION IF EXISTS " + name + "_f();");
        return;
    }
    con.ExecuteNative("DROP TRIGGER IF EXISTS " + name + ";");
}

inline void AllowInserts(db::Connection& con, const std::string& name, const std::string& table) {
    AllowRows(con, name, table);
}
