// The system's date/time: days since 1899-12-30 with the time of day as the
// fraction, in local time unless a caller says otherwise.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

struct DateParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};

class DateTime {
public:
    constexpr DateTime() = default;
    constexpr explicit DateTime(double days) : days_(days) {}

    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0);
    static DateTime FromParts(const DateParts& p) {
        return FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second);
    }
    // Seconds since the Unix epoch, taken as local time.
    static DateTime FromTimeT(std::time_t t);
    // "yyyy-mm-dd hh:nn:ss", "yyyy-mm-dd" or "yyyy-mm-ddThh:nn:ss"; throws
    // RuntimeError 13 (type mismatch) for any other text.
    static DateTime Parse(std::string_view text);
    // Like Parse, but false instead of an error.
    static bool TryParse(std::string_view text, DateTime& out);

    constexpr double Value() const { return days_; }
    DateParts Parts() const; // rounded to the second
    int Year() const { return Parts().year; }
    int Month() const { return Parts().month; }
    int Day() const { return Parts().day; }
    int Hour() const { return Parts().hour; }
    int Minute() const { return Parts().minute; }
    int Second() const { return Parts().second; }

    DateTime DateOnly() const; // midnight of the same calendar day
    long DayNumber() const;    // the calendar day as a whole day count
    DateTime AddDays(double days) const { return DateTime(days_ + days); }
    DateTime AddSeconds(double seconds) const { return DateTime(days_ + seconds / 86400.0); }
    DateTime AddMinutes(double minutes) const { return AddSeconds(minutes * 60.0); }
    // The local time taken as seconds since the Unix epoch (mktime rules).
    std::time_t ToTimeT() const;

    std::string Format() const;    // "yyyy-mm-dd hh:nn:ss"
    std::string TimeStamp() const; // "yyyymmddhhnnss"
    // The general date format of the C library locale: short date, a blank,
    // long time; the date alone at midnight, the time alone on day 0.
    std::string FormatGeneral() const;

    // A UTC (server) time turned into local time by the C library's zone rules.
    DateTime UtcToLocal() const;

    auto operator<=>(const DateTime& o) const { return SecondsKey() <=> o.SecondsKey(); }
    bool operator==(const DateTime& o) const { return SecondsKey() == o.SecondsKey(); }

private:
    long long SecondsKey() const;
    double days_ = 0.0;
};
