// A test context with a full-trace log, a database with every table, and a
// copy of the small static data export excerpt that tests may change.
#pragma once

#include "platform/Database.h"
#include "support/TestContext.h"
#include "support/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class StaticDataTest : public ::testing::Test {
protected:
    StaticDataTest();

    // The excerpt's folder (a fresh copy for each test).
    std::filesystem::path Sde() const { return ctx_.Dir() / "sde"; }
    void CopyExcerpt();
    void ImportExcerpt();

    // The event numbers written to the log since MarkLog, procedure traces left out.
    std::vector<long> LoggedEvents() const;
    void MarkLog() { logMark_ = ctx_.EventsBesidesTraces().size(); }
    // Every record's message, traces included, one after another.
    std::string LogText() const;

    // Replaces the first occurrence of from in a file of the excerpt.
    void Edit(const std::string& file, const std::string& from, const std::string& to);
    // Cuts a file of the excerpt right after the first occurrence of marker.
    void CutAfter(const std::string& file, const std::string& marker);

    long Count(const std::string& fromClause);

    TestContext ctx_{2}; // traces with their arguments
    TestDatabase db_{ctx_.Dir()};
    db::Connection& con_ = db_.Con();
    size_t logMark_ = 0;
};
