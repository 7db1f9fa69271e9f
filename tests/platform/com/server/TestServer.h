// The in-process server the tests of the automation layer load by path: one
// class, "Tarnlog.TestObject", and a few routines that hand system strings
// across the library boundary.
#pragma once

#include "platform/com/Ole.h"

// {A6518ED3-2917-420E-AD34-DCA4CBC9C0AC}
inline constexpr CLSID kTestObjectClsid = {
    0xA6518ED3, 0x2917, 0x420E, {0xAD, 0x34, 0xDC, 0xA4, 0xCB, 0xC9, 0xC0, 0xAC}};
inline constexpr const char* kTestObjectProgId = "Tarnlog.TestObject";

extern "C" {
// A string the server allocates; the caller frees it.
typedef BSTR (*TestAllocStringFn)(const char* text);
// The byte length the server reads from a string the caller allocated.
typedef UINT (*TestStringBytesFn)(BSTR s);
// The server frees a string the caller allocated.
typedef void (*TestFreeStringFn)(BSTR s);
// The objects of the server alive now.
typedef long (*TestLiveObjectsFn)(void);
}
