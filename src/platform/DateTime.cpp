/*
 * Converts between a fractional day count and calendar fields, text and the C library's time
 * types. FromParts is the way in: it turns year, month and day into a day number and adds the time
 * as a fraction. Parts is the way out: it rounds to whole seconds before splitting, so formatting
 * and the time_t conversions agree on the second. TryParse runs both directions to reject
 * impossible dates.
 */
#include "platform/DateTime.h"

#include "platform/RuntimeError.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Howard Hinnant's civil-day algorithms, days relative to 1970-01-01.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // Years run from March here, so January and February count with the year before and a leap day
    // falls at the year's end.
    y -= m <= 2;
    // Division truncates toward zero; taking off 399 first makes it round down, so year -1 lands
    // in era -1 and yoe stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days, so the last day of a leap year stays in its year: doe
    // 1460 gives 1459 / 365 = 3, not 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kEpochOffset = 25569; // 1970-01-01 as a day count since 1899-12-30

// Checks its own bounds and writes out only when all n characters are digits.
bool DigitsAt(std::string_view s, size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// The calendar fields of the C library's time functions.
std::tm CalendarFields(const DateParts& p) {
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    return tm;
}

} // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
    // Months and days outside their range roll over as VB's DateSerial does.
    long long y = year + (month - 1) / 12;
    // Month 14 of 2023 gives index 1 in 2024, February; month 0 gives -1, corrected below to
    // December of the year before.
    int m = (month - 1) % 12;
    if (m < 0) {
        m += 12;
        --y;
    }
    // The day is an offset from the first of the month, so day 0 is the last day of the previous
    // month and 31 February 2023 becomes 3 March.
    long long days = DaysFromCivil(y, static_cast<unsigned>(m + 1), 1) + (day - 1) + kEpochOffset;
    double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    return DateTime(static_cast<double>(days) + frac);
}

DateTime DateTime::FromTimeT(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

bool DateTime::TryParse(std::string_view raw, DateTime& out) {
    size_t b = raw.find_first_not_of(" \t");
    size_t e = raw.find_last_not_of(" \t");
    if (b == std::string_view::npos) return false;
    std::string_view s = raw.substr(b, e - b + 1);
    DateParts p;
    // The length test must precede s[4] and s[7], which are read without a check of their own.
    if (!DigitsAt(s, 0, 4, p.year) || s.size() < 10 || s[4] != '-' || !DigitsAt(s, 5, 2, p.month) ||
        s[7] != '-' || !DigitsAt(s, 8, 2, p.day))
        return false;
    if (s.size() > 10) {
        if ((s[10] != ' ' && s[10] != 'T') || s.size() < 16 || !DigitsAt(s, 11, 2, p.hour) ||
            s[13] != ':' || !DigitsAt(s, 14, 2, p.minute))
            return false;
        if (s.size() > 16) {
            if (s.size() < 19 || s[16] != ':' || !DigitsAt(s, 17, 2, p.second)) return false;
            if (s.size() > 19) {
                // tolerate fractional seconds (".000") and a trailing "Z"
                size_t i = 19;
                if (s[i] == '.') {
                    ++i;
                    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
                        ++i;
                }
                // The fraction is skipped and the Z shifts nothing: the fields are taken as
                // written.
                if (i < s.size() && s[i] == 'Z') ++i;
                if (i != s.size()) return false;
            }
        }
    }
    // Must run before FromParts, which would roll month 13 or day 0 over instead of refusing it.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour > 23 || p.minute > 59 ||
        p.second > 59)
        return false;
    DateTime d = FromParts(p);
    if (d.Parts().month != p.month) return false; // 31 February and the like
    out = d;
    return true;
}

DateTime DateTime::Parse(std::string_view text) {
    DateTime d;
    if (!TryParse(text, d))
        throw RuntimeError(errnum::TypeMismatch, "Tarnfetch",
                           "Type mismatch: '" + std::string(text) + "' is no date");
    return d;
}

// Rounding absorbs the error of binary fractions, so times that differ only by it compare equal.
long long DateTime::SecondsKey() const {
    return std::llround(days_ * 86400.0);
}

DateParts DateTime::Parts() const {
    long long secs = SecondsKey();
    // Rounds down for negative counts too: -1 second gives day -1 and tod 86399, which is 23:59:59
    // of the day before day 0.
    long long day = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    long long tod = secs - day * 86400;
    DateParts p;
    CivilFromDays(day - kEpochOffset, p.year, p.month, p.day);
    p.hour = static_cast<int>(tod / 3600);
    p.minute = static_cast<int>((tod / 60) % 60);
    p.second = static_cast<int>(tod % 60);
    return p;
}

// Uses the same rounding as Parts, so 0.999999 (86399.91 seconds) already counts as day 1.
long DateTime::DayNumber() const {
    long long secs = SecondsKey();
    return static_cast<long>(secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400));
}

DateTime DateTime::DateOnly() const {
    return DateTime(static_cast<double>(DayNumber()));
}

std::time_t DateTime::ToTimeT() const {
    std::tm tm = CalendarFields(Parts());
    // Lets mktime decide on daylight saving; the 0 left by CalendarFields would claim standard
    // time.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

namespace {
// The parts as digits, with sep[0..4] between them (0: none); every import
// writes two dates a row, where a formatted print costs more than the row's insert.
std::string Digits(const DateParts& p, const char* sep) {
    char buf[40];
    char* o = buf;
    auto two = [&](int v) {
        *o++ = static_cast<char>('0' + v / 10);
        *o++ = static_cast<char>('0' + v % 10);
    };
    // The pairwise digits only work for 0 to 99 each; other years need a sign or a fifth digit.
    if (p.year >= 0 && p.year <= 9999) {
        two(p.year / 100);
        two(p.year % 100);
    } else {
        o += std::snprintf(buf, 16, "%04d", p.year);
    }
    const int rest[] = {p.month, p.day, p.hour, p.minute, p.second};
    for (int i = 0; i < 5; ++i) {
        if (sep[i]) *o++ = sep[i];
        two(rest[i]);
    }
    return std::string(buf, o);
}
} // namespace

std::string DateTime::Format() const {
    return Digits(Parts(), "-- ::");
}

std::string DateTime::TimeStamp() const {
    static const char none[5] = {0, 0, 0, 0, 0};
    return Digits(Parts(), none);
}

std::string DateTime::FormatGeneral() const {
    const std::tm tm = CalendarFields(Parts());
    long long secs = SecondsKey();
    bool hasDate = DayNumber() != 0;
    bool hasTime = secs % 86400 != 0;
    // Midnight on day 0 has neither part and prints as a time, so the text is not left blank.
    const char* fmt = hasDate && hasTime ? "%x %X" : (hasDate ? "%x" : "%X");
    char buf[96];
    size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

DateTime DateTime::UtcToLocal() const {
    std::tm tm = CalendarFields(Parts());
    // timegm reads the fields as UTC, where mktime would read them as local time.
    std::time_t t = timegm(&tm);
    return FromTimeT(t);
}
