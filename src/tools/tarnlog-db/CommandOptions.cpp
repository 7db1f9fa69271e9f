/*
 * Sorts command words into options and plain words and keeps the first problem met. The
 * constructor checks names and the presence of a value; the number readers check the value's
 * content only when called. A caller must therefore look at Problem() again after using them.
 */
#include "CommandOptions.h"

#include <cctype>
#include <limits>

namespace {

// One to `most` decimal digits and nothing else.
bool IsDigits(const std::string& text, size_t most) {
    if (text.empty() || text.size() > most) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

CommandOptions::CommandOptions(const std::vector<std::string>& args,
                               const std::set<std::string>& valued,
                               const std::set<std::string>& flags) {
    for (const std::string& a : args) {
        if (a.rfind("--", 0) != 0) {
            words_.push_back(a);
            continue;
        }
        const size_t eq = a.find('=');
        // For "--days=7" the equals sign is at index 6, so the four characters after the dashes
        // give "days".
        const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (valued.count(name) && eq != std::string::npos) {
            // A repeated option overwrites the earlier value.
            values_[name] = a.substr(eq + 1);
        } else if (flags.count(name) && eq == std::string::npos) {
            values_[name] = "";
        } else if (problem_.empty()) {
            problem_ = valued.count(name)  ? "--" + name + " needs a value (--" + name + "=...)"
                       : flags.count(name) ? "--" + name + " takes no value"
                                           : "unknown option --" + name;
        }
    }
}

std::string CommandOptions::Text(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? "" : it->second;
}

std::optional<int32_t> CommandOptions::PositiveId(const std::string& name) {
    if (!Has(name)) return {};
    const std::string text = Text(name);
    // Ten digits always fit a long long, so stoll cannot throw; 2147483648 gets this far and fails
    // the range test.
    if (IsDigits(text, 10)) {
        long long v = std::stoll(text);
        if (v >= 1 && v <= std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(v);
    }
    if (problem_.empty())
        problem_ = "--" + name + " must be a whole number above 0, not '" + text + "'";
    return {};
}

std::optional<int32_t> CommandOptions::DayCount(const std::string& name) {
    if (!Has(name)) return {};
    const std::string text = Text(name);
    // The digit limit alone enforces the range up to 99999.
    if (IsDigits(text, 5)) return std::stoi(text);
    if (problem_.empty())
        problem_ =
            "--" + name + " must be a whole number of days from 0 to 99999, not '" + text + "'";
    return {};
}
