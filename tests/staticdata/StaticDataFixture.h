// A temporary database with every table, a log in the same folder, and a copy
// of the small static data export excerpt that tests may change.
#pragma once

#include "platform/Database.h"
#include "shell/Context.h"
#include "shell/cAppLog.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class StaticDataTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The excerpt's folder (a copy); ImportExcerpt imports it.
    std::filesystem::path Sde() const { return tmp_ / "sde"; }
    void ImportExcerpt();

    // The event numbers written to the log so far, traces left out.
    std::vector<long> LoggedEvents() const;
    std::string LogText() const;

    // Replaces the first occurrence of from in a file of the excerpt.
    void Edit(const std::string& file, const std::string& from, const std::string& to);
    // Cuts a file of the excerpt after the first occurrence of marker.
    void CutAfter(const std::string& file, const std::string& marker);

    long Count(const std::string& sqlFrom);

    TempDir tmp_;
    cAppLog log_;
    Context ctx_;
    Context* previous_ = nullptr;
    db::Connection con_;
};
