// Hides the verification code of an API key wherever a request body or a
// request text is logged, traced or stored: the value of every "vCode" field
// becomes "*****", everything else stays as it was.
#pragma once

#include <string>

// What takes the place of a vCode value.
inline constexpr const char* kVCodeMask = "*****";

// text is a form body ("keyID=1&vCode=abc") or a request text
// ("https://host/path?keyID=1&vCode=abc"); field names match case-insensitively,
// also when percent-encoded, so no spelling of the field slips through.
std::string MaskVCode(const std::string& text);
