// Reads an ADO-style connection string: "Key=Value;" pairs, keys without
// regard to case, values optionally in double quotes.
#pragma once

#include <string>
#include <vector>

namespace db::detail {

class ConnectionString {
public:
    explicit ConnectionString(const std::string& text);
    // The value of a key, empty when absent.
    std::string Get(const std::string& key) const;
    bool Has(const std::string& key) const;
    // The text with the values of password keys replaced by "*".
    std::string Masked() const;

    static std::string Quote(const std::string& value);

private:
    struct Pair {
        std::string lowerKey, key, value;
    };
    std::vector<Pair> pairs_;
};

} // namespace db::detail
