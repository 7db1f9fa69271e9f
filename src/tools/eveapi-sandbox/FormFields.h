// The name=value pairs of a form body or query string, in the order sent,
// and the masking of the verification code wherever such a text is shown.
#pragma once

#include <string>
#include <utility>
#include <vector>

class FormFields {
public:
    FormFields() = default;
    // Parses "a=1&b=2"; '+' and %XX are decoded; pairs without '=' get an empty value.
    explicit FormFields(const std::string& text);

    // Appends the pairs of another text (the query string after the body, say).
    void Add(const std::string& text);

    // The first value of the field (names compare without regard to case),
    // empty when absent.
    std::string Get(const std::string& name) const;
    bool Has(const std::string& name) const;
    // Every value of a field that may repeat ("typeid=34&typeid=35").
    std::vector<std::string> All(const std::string& name) const;

    // The text with the value of every vCode field (and of the login
    // service's code, code_verifier and refresh_token) replaced by kMask, so
    // that logs never hold a secret.
    static std::string MaskVCode(const std::string& text);
    static constexpr const char* kMask = "*****";

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// True when the text is a non-empty run of decimal digits of at most 20.
bool IsDecimalId(const std::string& text);
