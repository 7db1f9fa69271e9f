// The "--name=value" and "--flag" words after a tarnlog-db command, checked
// against the names the command knows.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CommandOptions {
public:
    // valued: names that take "=value"; flags: names without a value.
    CommandOptions(const std::vector<std::string>& args, const std::set<std::string>& valued,
                   const std::set<std::string>& flags);

    // Empty when every word was understood, else what was wrong.
    const std::string& Problem() const { return problem_; }
    // Words that are no option, in order.
    const std::vector<std::string>& Words() const { return words_; }

    bool Has(const std::string& name) const { return values_.count(name) > 0; }
    std::string Text(const std::string& name) const;
    // A whole number from 1 to 2147483647; nothing when absent. A value that
    // is no such number sets Problem().
    std::optional<int32_t> PositiveId(const std::string& name);
    // A number of days back, a whole number from 0 to 99999; nothing when
    // absent. A value that is no such number sets Problem().
    std::optional<int32_t> DayCount(const std::string& name);

private:
    std::map<std::string, std::string> values_;
    std::vector<std::string> words_;
    std::string problem_;
};
