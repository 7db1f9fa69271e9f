// System strings, variants and GUIDs of the automation layer, also across the
// boundary of a library that the test loads by path.
#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/Ole.h"
#include "platform/com/Var.h"
#include "server/TestServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>

namespace {

// Keeps the test library loaded for as long as the object lives. Functions taken from it must not
// be called after that, and the handle may be null, so a test checks it before the first Get.
struct TestServerLibrary {
    TestServerLibrary() : handle(::dlopen(COM_TEST_SERVER, RTLD_NOW | RTLD_LOCAL)) {}
    ~TestServerLibrary() {
        if (handle) ::dlclose(handle);
    }
    // The caller vouches for the type F, since dlsym knows just the name. A name that is not there
    // gives null.
    template <class F> F Get(const char* name) const {
        return reinterpret_cast<F>(::dlsym(handle, name));
    }
    void* handle;
};

TEST(SystemStrings, HoldTheByteLengthBeforeAndAZeroAfterTheText) {
    BSTR s = SysAllocString("Jita 4-4");
    ASSERT_NE(s, nullptr);
    uint32_t prefix;
    // The length stands in the four bytes before the text, which is where the pointer points.
    // Characters are one byte wide here, so s - 4 is four bytes back and both lengths are 8.
    std::memcpy(&prefix, s - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(SysStringByteLen(s), 8u);
    EXPECT_EQ(SysStringLen(s), 8u);
    EXPECT_EQ(s[8], '\0');
    SysFreeString(s);

    // the byte form keeps what it is given, zeros included
    const char bytes[] = {'a', '\0', 'b'};
    // The length comes from the caller and not from a search for the zero, so the 'b' after the
    // zero is kept.
    BSTR b = SysAllocStringByteLen(bytes, 3);
    EXPECT_EQ(com::ToString(b), std::string(bytes, 3));
    SysFreeString(b);
    // Without a source the string has the length asked for and is filled with zeros.
    BSTR blank = SysAllocStringByteLen(nullptr, 2);
    EXPECT_EQ(com::ToString(blank), std::string(2, '\0'));
    SysFreeString(blank);
}

// A null BSTR has length 0, reads as an empty text and may be freed.
TEST(SystemStrings, NullIsTheEmptyString) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(com::ToString(nullptr), "");
    SysFreeString(nullptr);
}

// Both directions are tried, since memory taken in the library is freed by the test and the other
// way round. The two sides must use one allocator for that.
TEST(SystemStrings, EitherSideOfALibraryBoundaryFreesWhatTheOtherAllocated) {
    TestServerLibrary lib;
    ASSERT_NE(lib.handle, nullptr) << ::dlerror();
    auto alloc = lib.Get<TestAllocStringFn>("TestAllocString");
    auto bytes = lib.Get<TestStringBytesFn>("TestStringBytes");
    auto release = lib.Get<TestFreeStringFn>("TestFreeString");
    ASSERT_TRUE(alloc && bytes && release);

    BSTR fromServer = alloc("Tritanium \xC3\xBC"); // UTF-8 passes as bytes
    EXPECT_EQ(com::ToString(fromServer), "Tritanium \xC3\xBC");
    SysFreeString(fromServer);

    com::Bstr mine("Pyerite");
    EXPECT_EQ(bytes(mine.Get()), 7u);
    // Detach hands the string over. With Get, the destructor of mine would free it a second time.
    release(mine.Detach());
}

TEST(Variants, ClearFreesTheStringAndCopyDuplicatesIt) {
    com::Var text = com::Var::Text("Mexallon");
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &text.Get()), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    // Two variants with one string between them would free it twice, so the copy must have its
    // own.
    EXPECT_NE(copy.bstrVal, text.Get().bstrVal);
    EXPECT_EQ(com::ToString(copy.bstrVal), "Mexallon");
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    VARIANT odd;
    VariantInit(&odd);
    // No type that VariantClear knows: it reports the type instead of clearing it.
    odd.vt = 0x0FFE;
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// Each value goes to a VARIANT and back and must keep its value and its type. 4723118005 does not
// fit 32 bits, so it tests the wide integer.
TEST(Variants, ConvertToAndFromTheSystemsValues) {
    const ::Variant values[] = {::Variant(),
                                ::Variant::Null(),
                                ::Variant(int32_t{77}),
                                ::Variant(std::string("Isogen")),
                                ::Variant(true),
                                ::Variant(int64_t{4723118005}),
                                ::Variant(2.5),
                                ::Variant(Money::FromRaw(54700))};
    for (const ::Variant& v : values) {
        com::Var converted = com::Var::From(v);
        EXPECT_EQ(com::ToVariant(converted.Get()), v) << v.VarType();
        EXPECT_EQ(converted.Type(), v.VarType());
    }
    int32_t n = 5;
    // A reference is followed when it is converted: the result is the 5 itself, not a pointer to
    // n.
    EXPECT_EQ(com::ToVariant(com::Var::ByRef(&n).Get()), ::Variant(int32_t{5}));
}

TEST(Guids, ReadAndWriteTheRegistryForm) {
    const char* text = "{6F9D4079-B0EA-40F5-8B6B-04A8983BAC4D}";
    CLSID id;
    ASSERT_EQ(CLSIDFromString(text, &id), S_OK);
    EXPECT_EQ(id.Data1, 0x6F9D4079u);
    // The last byte of the GUID is the last pair of digits in the text.
    EXPECT_EQ(id.Data4[7], 0x4D);
    EXPECT_EQ(com::GuidText(id), text);
    OLECHAR buffer[39];
    // The text has 38 characters with its braces, and the count includes the closing zero. A
    // buffer of 38 is therefore one too small and gives 0.
    EXPECT_EQ(StringFromGUID2(id, buffer, 39), 39);
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(StringFromGUID2(id, buffer, 38), 0);

    // ParseGuid also takes the form without braces and in small letters.
    EXPECT_EQ(com::ParseGuid("6f9d4079-b0ea-40f5-8b6b-04a8983bac4d"), id);
    // Among these are a last group one digit short, a ProgID, and a '+' where a hyphen belongs.
    for (const char* bad : {"", "{6F9D4079-B0EA-40F5-8B6B-04A8983BAC4}", "TNLData.XMLREADER",
                            "{6F9D4079+B0EA-40F5-8B6B-04A8983BAC4D}"})
        EXPECT_EQ(CLSIDFromString(bad, &id), CO_E_CLASSSTRING) << bad;
    EXPECT_TRUE(IsEqualGUID(IID_IDispatch, IID_IDispatch));
    EXPECT_FALSE(IsEqualGUID(IID_IDispatch, IID_IUnknown));
}

} // namespace
