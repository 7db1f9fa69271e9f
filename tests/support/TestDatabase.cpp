/*
 * Creates a database of the engine the tests run on, opens the connection and, if asked, adds the
 * schema.
 */
#include "support/TestDatabase.h"

#include "shell/Schema.h"

TestDatabase::TestDatabase(const TempDir& dir, const std::string& fileName, bool withSchema)
    : path_(TestsUsePostgres() ? std::string() : (dir / fileName).string()) {
    if (TestsUsePostgres())
        pg_ = std::make_unique<PgTestDatabase>();
    else
        db::CreateDatabaseFile(path_);
    con_.Open(ConnectionString());
    if (withSchema) schema::CreateSchema(con_);
}
