// Faults the sandbox plays on request, for tests of the client's failure
// paths. A rule is one line "PATH KIND [ARG] [first K]":
//   delay MS      wait MS milliseconds before answering
//   status CODE   answer with HTTP status CODE and a small HTML page
//   empty         status 200 with an empty body
//   html          status 200 with an HTML page that is no well-formed XML
//   xhtml         status 200 with a well-formed XHTML page (a maintenance page)
//   apierror CODE status 200 with the game's error document of that code
//   truncate      status 200 with the first half of the real answer
//   drop          close the connection without an answer
//   redirect CODE URL  answer with the redirect status CODE (301, 302, 303,
//                 307, 308) to URL (absolute, or a path of the sandbox)
// PATH is a request path ("/char/WalletTransactions.xml.aspx") or "*" for
// every path; "first K" limits the rule to the first K requests it matched.
// Delays of all matching rules add up; the first other kind decides the answer.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

class FaultRules {
public:
    enum class Kind { None, Delay, Status, Empty, Html, Xhtml, ApiError, Truncate, Drop, Redirect };

    struct Decision {
        long delayMs = 0;
        Kind kind = Kind::None;
        int status = 0;
        std::string location; // of a redirect
    };

    // The rules of the faults file, read anew on every request; a rule keeps
    // its count of matched requests as long as its line stays the same.
    // Lines that do not parse are reported once on standard error.
    Decision Decide(const std::string& path, const std::string& fileText);

    // The rules set by a control request; replaces the earlier ones and
    // starts their counts afresh. False (nothing changed) when a line is wrong.
    bool SetControlRules(const std::string& text, std::string& error);

private:
    struct Rule {
        std::string line; // normalised, also the key of its count
        std::string path;
        Kind kind = Kind::None;
        long arg = 0;
        std::string location; // of a redirect
        long first = -1;      // -1: every request
    };
    static bool ParseLine(const std::string& line, Rule& rule, std::string& error);
    static std::vector<Rule> ParseText(const std::string& text, std::vector<std::string>& errors);
    void Apply(const std::vector<Rule>& rules, const std::string& countPrefix,
               const std::string& path, Decision& decision);

    std::mutex mutex_;
    std::vector<Rule> controlRules_;
    std::map<std::string, long> counts_;
    std::string lastFileText_;
};
