// The parsed command line: options split at a settable delimiter, each with a
// name and either a text value or true when it was given without one.
#pragma once

#include "platform/Variant.h"

#include <cstdint>
#include <string>
#include <vector>

class cCmdLine {
public:
    // Parses the arguments (without the program path). True when at least one
    // option was found; false, with no options, on an empty command line or any error.
    bool Init(const std::string& sCmd);

    const std::string& ParamDelimiter() const { return paramDelimiter_; }
    void SetParamDelimiter(const std::string& d) { paramDelimiter_ = d; }
    const std::string& ValueDelimiter() const { return valueDelimiter_; }
    void SetValueDelimiter(const std::string& d) { valueDelimiter_ = d; }

    int32_t ParamCount() const { return paramCount_; }

    // 1-based; empty text / empty variant outside 1..ParamCount.
    std::string GetParamByIndex(int32_t lIndex) const;
    std::string GetParam(int32_t lIndex) const { return GetParamByIndex(lIndex); }
    Variant GetValueByIndex(int32_t lIndex) const;

    // Index of the first option of that name, 0 when none. Case-sensitive: an
    // exact comparison; otherwise the stored name is trimmed and both sides
    // are lower-cased.
    int32_t GetParamIndex(const std::string& sParam, bool bolCaseSensitive) const;
    Variant GetValueByName(const std::string& sParam, bool bolCaseSensitive) const;

    // A flag option: absent false, given without a value true, a value true
    // when it is a non-zero number or "True", false otherwise.
    bool IsFlagSet(const std::string& sParam) const;

private:
    std::string paramDelimiter_ = "/";
    std::string valueDelimiter_ = "=";
    int32_t paramCount_ = 0;
    std::vector<std::string> names_;
    std::vector<Variant> values_;
};

// All arguments after the program path joined by blanks, as the command line
// of the system this program comes from hands them to the program.
std::string JoinArguments(int argc, const char* const* argv);
