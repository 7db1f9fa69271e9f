/*
 * Splits a command line into options and answers questions about them by position or by name. Init
 * fills two parallel lists, one of names and one of values, so that the same position in both
 * belongs to one option. The getters read these lists and give an empty answer or 0 until Init has
 * found an option. Lookups by name turn the name into a 1-based index first and then use the
 * getter by index.
 */
#include "shell/cCmdLine.h"

#include "shell/Context.h"
#include "shell/DBUtil.h"
#include "shell/cAppLog.h"

#include <cctype>

namespace {

bool OnlyBlanks(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> SplitAll(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    // find would match an empty delimiter at pos itself without moving on, so the loop below would
    // not end.
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t pos = 0;
    for (;;) {
        size_t at = text.find(delimiter, pos);
        if (at == std::string::npos) break;
        pieces.push_back(text.substr(pos, at - pos));
        pos = at + delimiter.size();
    }
    pieces.push_back(text.substr(pos));
    return pieces;
}

} // namespace

bool cCmdLine::Init(const std::string& sCmd) {
    if (Ctx().log) Log().Trace("cCmdLine:Init->", sCmd);
    // a second Init starts afresh, so the count always matches the options held
    paramCount_ = 0;
    names_.clear();
    values_.clear();
    try {
        for (const std::string& piece : SplitAll(sCmd, paramDelimiter_)) {
            // "/a=1/b" splits into "", "a=1" and "b"; the piece before the first delimiter is
            // dropped here.
            if (OnlyBlanks(piece)) continue;
            // The first value delimiter decides, so "a=b=c" gives the name "a" and the value
            // "b=c".
            size_t at = valueDelimiter_.empty() ? std::string::npos : piece.find(valueDelimiter_);
            if (at == std::string::npos) {
                names_.push_back(piece);
                values_.emplace_back(true);
            } else {
                names_.push_back(piece.substr(0, at));
                values_.emplace_back(piece.substr(at + valueDelimiter_.size()));
            }
            ++paramCount_;
        }
        // no option at all counts as a failed parse
        if (paramCount_ == 0) return false;
        return true;
    } catch (const std::exception& e) {
        if (Ctx().log) Log().LogError("cCmdLine:Init->", e);
        paramCount_ = 0;
        names_.clear();
        values_.clear();
        return false;
    }
}

std::string cCmdLine::GetParamByIndex(int32_t lIndex) const {
    if (lIndex < 1 || lIndex > static_cast<int32_t>(names_.size())) return "";
    return names_[static_cast<size_t>(lIndex - 1)];
}

Variant cCmdLine::GetValueByIndex(int32_t lIndex) const {
    if (lIndex < 1 || lIndex > static_cast<int32_t>(values_.size())) return Variant();
    return values_[static_cast<size_t>(lIndex - 1)];
}

int32_t cCmdLine::GetParamIndex(const std::string& sParam, bool bolCaseSensitive) const {
    // "/Quiet /x=1" stores the name "Quiet " with its blank, which the trimming below removes
    // before comparing.
    const std::string wanted = bolCaseSensitive ? sParam : Lower(sParam);
    for (size_t i = 0; i < names_.size(); ++i) {
        const std::string have = bolCaseSensitive ? names_[i] : Lower(TrimBlanks(names_[i]));
        if (have == wanted) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

Variant cCmdLine::GetValueByName(const std::string& sParam, bool bolCaseSensitive) const {
    // An unknown name gives index 0, which the range check there turns into an empty variant.
    return GetValueByIndex(GetParamIndex(sParam, bolCaseSensitive));
}

bool cCmdLine::IsFlagSet(const std::string& sParam) const {
    Variant v = GetValueByName(sParam, false);
    try {
        return v.ToBool();
    } catch (const std::exception&) {
        return false; // neither a number nor True/False
    }
}

std::string JoinArguments(int argc, const char* const* argv) {
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) out += ' ';
        out += argv[i];
    }
    return out;
}
