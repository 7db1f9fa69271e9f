/*
 * Turns fault lines into rules and works out, for one request path, how long to wait and which
 * fault to play. Decide parses the faults file's text on each call and applies those rules before
 * the ones SetControlRules stored, so a file rule wins when both name a fault other than a delay.
 * Both run under one mutex, which guards the control rules, the last seen file text and the match
 * counts. Counts are keyed by source and rule line, which lets them outlive the rules that are
 * parsed anew each time.
 */
#include "FaultRules.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

// Accepts digits only, so a sign or a unit such as "5s" is refused. Nine digits at most keep the
// value below 1000000000, which fits even a 32-bit long.
bool ReadNumber(const std::string& word, long& value) {
    if (word.empty() || word.size() > 9) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    value = std::strtol(word.c_str(), nullptr, 10);
    return true;
}

} // namespace

// Fills rule from one line; on false, error holds the reason and rule may be half filled, so
// callers must drop it.
bool FaultRules::ParseLine(const std::string& line, Rule& rule, std::string& error) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.size() < 2) {
        error = "a rule needs a path and a fault: " + line;
        return false;
    }
    rule = Rule{};
    rule.path = words[0];
    const std::string& kind = words[1];
    // Index of the first word after the fault and its arguments; the kinds without an argument
    // leave it at 2.
    size_t next = 2;
    if (kind == "delay" || kind == "status" || kind == "apierror") {
        rule.kind = kind == "delay"    ? Kind::Delay
                    : kind == "status" ? Kind::Status
                                       : Kind::ApiError;
        if (words.size() < 3 || !ReadNumber(words[2], rule.arg) ||
            (rule.kind == Kind::Status && (rule.arg < 100 || rule.arg > 599)) ||
            (rule.kind == Kind::ApiError && rule.arg < 1)) {
            error = kind + " needs a number: " + line;
            return false;
        }
        next = 3;
    } else if (kind == "redirect") {
        rule.kind = Kind::Redirect;
        if (words.size() < 4 || !ReadNumber(words[2], rule.arg) ||
            (rule.arg != 301 && rule.arg != 302 && rule.arg != 303 && rule.arg != 307 &&
             rule.arg != 308)) {
            error = "redirect needs a redirect status and a URL: " + line;
            return false;
        }
        rule.location = words[3];
        next = 4;
    } else if (kind == "empty") {
        rule.kind = Kind::Empty;
    } else if (kind == "html") {
        rule.kind = Kind::Html;
    } else if (kind == "xhtml") {
        rule.kind = Kind::Xhtml;
    } else if (kind == "truncate") {
        rule.kind = Kind::Truncate;
    } else if (kind == "drop") {
        rule.kind = Kind::Drop;
    } else {
        error = "unknown fault '" + kind + "': " + line;
        return false;
    }
    // What is left must be exactly "first K". In "/x status 503 first 2" next is 3 and there are 5
    // words, so words[3] is "first" and words[4] the 2.
    if (words.size() > next) {
        if (words.size() != next + 2 || words[next] != "first" ||
            !ReadNumber(words[next + 1], rule.first)) {
            error = "expected 'first K' after the fault: " + line;
            return false;
        }
    }
    // Joining the words with single blanks makes lines that differ only in spacing share one
    // count.
    for (const std::string& w : words)
        rule.line += (rule.line.empty() ? "" : " ") + w;
    return true;
}

std::vector<FaultRules::Rule> FaultRules::ParseText(const std::string& text,
                                                    std::vector<std::string>& errors) {
    std::vector<Rule> rules;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        Rule rule;
        std::string error;
        if (ParseLine(line, rule, error))
            rules.push_back(rule);
        else
            errors.push_back(error);
    }
    return rules;
}

// Adds the matching rules to decision in their order; the caller must hold mutex_, since counts_
// changes here. A limited rule uses up one of its K matches even when an earlier rule has already
// decided the answer. With "* status 500 first 2" before "* empty", requests 1 and 2 get the 500
// and the third the empty body.
void FaultRules::Apply(const std::vector<Rule>& rules, const std::string& countPrefix,
                       const std::string& path, Decision& decision) {
    for (const Rule& rule : rules) {
        if (rule.path != "*" && rule.path != path) continue;
        // A negative first means no limit, so such rules get no entry in counts_. With "first 0"
        // the rule never applies.
        if (rule.first >= 0) {
            long& count = counts_[countPrefix + rule.line];
            if (count >= rule.first) continue;
            ++count;
        }
        if (rule.kind == Kind::Delay) {
            decision.delayMs += rule.arg;
        } else if (decision.kind == Kind::None) {
            decision.kind = rule.kind;
            decision.status = static_cast<int>(rule.arg);
            decision.location = rule.location;
        }
    }
}

FaultRules::Decision FaultRules::Decide(const std::string& path, const std::string& fileText) {
    std::vector<std::string> errors;
    std::vector<Rule> fileRules = ParseText(fileText, errors);
    std::lock_guard lock(mutex_);
    // Bad lines are reported only when the text differs from that of the last call, or each
    // request would repeat them.
    if (fileText != lastFileText_) {
        for (const std::string& e : errors)
            std::cerr << "eveapi-sandbox: faults file: " << e << '\n';
        lastFileText_ = fileText;
    }
    Decision decision;
    Apply(fileRules, "file:", path, decision);
    Apply(controlRules_, "control:", path, decision);
    return decision;
}

bool FaultRules::SetControlRules(const std::string& text, std::string& error) {
    std::vector<std::string> errors;
    std::vector<Rule> rules = ParseText(text, errors);
    // One bad line rejects the whole text before anything stored is touched; only the first error
    // is passed back.
    if (!errors.empty()) {
        error = errors.front();
        return false;
    }
    std::lock_guard lock(mutex_);
    controlRules_ = rules;
    // Only keys that start with "control:" go; the counts of the file's rules carry on.
    for (auto it = counts_.begin(); it != counts_.end();)
        it = it->first.rfind("control:", 0) == 0 ? counts_.erase(it) : std::next(it);
    return true;
}
