#include "support/TestDatabase.h"

#include "shell/Schema.h"

TestDatabase::TestDatabase(const TempDir& dir, const std::string& fileName, bool withSchema)
    : path_((dir / fileName).string()) {
    db::CreateDatabaseFile(path_);
    con_.Open(ConnectionString());
    if (withSchema) schema::CreateSchema(con_);
}
