// Runs a test's body with a German number format in force (decimal comma), so
// that a number reader that follows the C library locale shows itself. The
// locale is built into the test's folder when the system has none compiled.
#pragma once

#include "support/TempDir.h"

#include <clocale>
#include <cstdlib>
#include <string>

class GermanLocale {
public:
    explicit GermanLocale(const TempDir& dir) {
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        if (Try()) return;
        const std::string folder = (dir / "locales").string();
        const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" +
                                    folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        setenv("LOCPATH", folder.c_str(), 1);
        Try();
    }
    ~GermanLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        unsetenv("LOCPATH");
    }
    // False when no German locale could be had (the caller skips).
    bool Active() const { return active_; }

private:
    bool Try() {
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
                  *std::localeconv()->decimal_point == ',';
        return active_;
    }
    std::string saved_;
    bool active_ = false;
};
