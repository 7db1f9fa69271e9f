// The valid keyID/vCode pairs of the sandbox, read from its keys file: one
// pair a line separated by blanks, '#' starts a comment.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class KeyList {
public:
    // A missing or unreadable file gives an empty list: every key is refused.
    static KeyList Read(const std::filesystem::path& file);
    static KeyList Parse(const std::string& text);

    bool IsValid(const std::string& keyID, const std::string& vCode) const;
    size_t Size() const { return pairs_.size(); }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};
