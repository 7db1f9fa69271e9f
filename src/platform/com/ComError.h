// Errors across the automation boundary: a run-time error becomes an HRESULT
// with its exception information, and an HRESULT a caller receives becomes the
// run-time error a late-bound caller would see.
#pragma once

#include "platform/RuntimeError.h"
#include "platform/com/Ole.h"

#include <string>

namespace com {

// The HRESULT that carries a run-time error number: HRESULTs stay as they are,
// a small number n becomes 0x800A0000 + n.
HRESULT HResultOfNumber(long number);
// The reverse: 0x800A0000 + n gives n, other values stay.
long NumberOfHResult(HRESULT hr);

// Fills the exception information (the caller frees its strings).
void FillExcepInfo(EXCEPINFO* excep, const RuntimeError& e);

// The run-time error for a failed call: DISP_E_EXCEPTION takes the number and
// text from excep (which may be null); missing members give 438, a wrong
// argument count 450, a type mismatch 13, and other HRESULTs an automation
// error with that number.
RuntimeError ErrorOfHResult(HRESULT hr, const EXCEPINFO* excep, const std::string& source);

} // namespace com
