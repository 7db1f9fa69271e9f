// IDispatch from a member table on a C++ object: names, property get and put,
// methods with by-reference results, the errors a caller gets, and the
// reference count that ends the object.
#include "platform/RuntimeError.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComError.h"
#include "platform/com/Dispatch.h"

#include "support/ErrorNumber.h"

#include <gtest/gtest.h>

namespace {

// Counts each Pilot destroyed since the program began, those of other tests included, so a test
// that reads it sets it to zero first.
int gDestroyed = 0;

// The object under test. It has a property that reads and writes, a property without a put and so
// read-only, and a method with an optional second argument. The tests that call Invoke directly
// use the ids 1 to 3 as plain numbers, so they must change together with the table.
class Pilot final : public com::DispatchObject<Pilot> {
public:
    ~Pilot() override { ++gDestroyed; }

    std::string name = "Ilsa Tarn";
    int32_t skillPoints = 5000000;

    // Built on the first call and shared by the pilots after that. The entries therefore capture
    // nothing and get their object as the first argument.
    static const com::DispatchTable<Pilot>& Table() {
        static const com::DispatchTable<Pilot> table(
            "Pilot",
            {
                {.name = "Name",
                 .id = 1,
                 .get = [](Pilot& p, const com::DispArgs&,
                           com::Var& r) { r = com::Var::Text(p.name); },
                 .put = [](Pilot& p, const com::DispArgs& a, com::Var&) { p.name = a.PutText(); }},
                {.name = "SkillPoints",
                 .id = 2,
                 .get = [](Pilot& p, const com::DispArgs&,
                           com::Var& r) { r = com::Var::Long(p.skillPoints); }},
                // Train(points, [result by reference]): adds and hands back the new total
                {.name = "Train",
                 .id = 3,
                 .params = {"Points", "Total"},
                 .optional = 1,
                 .call =
                     [](Pilot& p, const com::DispArgs& a, com::Var&) {
                         // The check stands before the addition, so a refused call leaves the
                         // points as they were. The exception does not cross Invoke: the caller
                         // gets DISP_E_EXCEPTION and the details in EXCEPINFO.
                         if (a.Long(0) < 0)
                             throw RuntimeError(errnum::InvalidProcedureCall, "Pilot",
                                                "Invalid procedure call or argument");
                         p.skillPoints += a.Long(0);
                         // Total is optional, so this also runs when the caller passed one
                         // argument, and the call must still succeed then.
                         a.SetLong(1, p.skillPoints);
                     }},
            });
        return table;
    }
};

// Gives the id of one member name. The expectation does not end the test, so after a failed lookup
// the returned id is of no use.
DISPID IdOf(IDispatch* d, const char* name) {
    // The interface takes pointers to writable characters, hence a copy instead of the literal
    // itself.
    std::string n = name;
    LPOLESTR names[] = {n.data()};
    DISPID id = 0;
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    return id;
}

TEST(Dispatch, InvokeGetsAPropertyOfACppObject) {
    com::ComPtr<Pilot> pilot = Pilot::Create();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    // The table says "Name" and the caller "name": the lookup takes no notice of case.
    ASSERT_EQ(pilot->Invoke(IdOf(pilot.Get(), "name"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none,
                            &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(com::ToString(result.bstrVal), "Ilsa Tarn");
    // The string in the result belongs to the caller, who has to clear it.
    VariantClear(&result);
}

TEST(Dispatch, PutsAndMethodsWriteThroughReferences) {
    com::ComPtr<Pilot> pilot = Pilot::Create();
    com::Var name = com::Var::Text("Beren Coldwater");
    com::CallByName(pilot.Get(), "Name", DISPATCH_PROPERTYPUT, {&name.Get()});
    EXPECT_EQ(pilot->name, "Beren Coldwater");

    int32_t total = 0;
    // byRef holds the address of total, so total must outlive the calls that use it.
    com::Var points = com::Var::Long(250000), byRef = com::Var::ByRef(&total);
    com::CallByName(pilot.Get(), "Train", DISPATCH_METHOD, {&points.Get(), &byRef.Get()});
    // 5000000 from the start plus 250000.
    EXPECT_EQ(total, 5250000);
    // the optional result left out
    com::CallByName(pilot.Get(), "Train", DISPATCH_METHOD, {&points.Get()});
    // The call without Total trains too: 5250000 plus another 250000.
    EXPECT_EQ(pilot->skillPoints, 5500000);
    EXPECT_EQ(com::CallByName(pilot.Get(), "SkillPoints", DISPATCH_PROPERTYGET).Get().lVal,
              5500000);
}

TEST(Dispatch, CallsThatDoNotFitGetTheirHResult) {
    com::ComPtr<Pilot> pilot = Pilot::Create();
    std::string unknown = "Corporation";
    LPOLESTR names[] = {unknown.data()};
    DISPID id = 0;
    EXPECT_EQ(pilot->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    // A name that is not found overwrites the id, here the 0 it began with.
    EXPECT_EQ(id, DISPID_UNKNOWN);

    com::Var text = com::Var::Text("many"), one = com::Var::Long(1);
    // One call that Invoke must refuse. Train takes one or two arguments, so none and three both
    // give DISP_E_BADPARAMCOUNT. A put on SkillPoints looks to the caller as if there were no such
    // member.
    struct Case {
        const char* what;
        DISPID id;
        WORD flags;
        // The elements are plain copies of what text and one hold. The string stays with text, so
        // the copies are not cleared.
        std::vector<VARIANT> args; // in DISPPARAMS order
        bool put;
        HRESULT expected;
    } cases[] = {
        {"unknown dispatch id", 99, DISPATCH_METHOD, {}, false, DISP_E_MEMBERNOTFOUND},
        {"a read-only property put",
         2,
         DISPATCH_PROPERTYPUT,
         {one.Get()},
         true,
         DISP_E_MEMBERNOTFOUND},
        {"a method without its argument", 3, DISPATCH_METHOD, {}, false, DISP_E_BADPARAMCOUNT},
        {"a method with three arguments",
         3,
         DISPATCH_METHOD,
         {one.Get(), one.Get(), one.Get()},
         false,
         DISP_E_BADPARAMCOUNT},
        {"a text where a number goes",
         3,
         DISPATCH_METHOD,
         {text.Get()},
         false,
         DISP_E_TYPEMISMATCH},
        {"a property put without its named argument",
         1,
         DISPATCH_PROPERTYPUT,
         {text.Get()},
         false,
         DISP_E_PARAMNOTFOUND},
    };
    for (Case& c : cases) {
        // A property put passes its new value as a named argument with this id. The pointer and
        // the count of named arguments below are set together or not at all.
        DISPID putId = DISPID_PROPERTYPUT;
        DISPPARAMS p{c.args.data(), c.put ? &putId : nullptr, static_cast<UINT>(c.args.size()),
                     c.put ? 1u : 0u};
        // Starts at a value that is no argument index here, so the 0 expected for the type
        // mismatch must have been written by Invoke.
        UINT argErr = 99;
        VARIANT result;
        EXPECT_EQ(pilot->Invoke(c.id, IID_NULL, 0, c.flags, &p, &result, nullptr, &argErr),
                  c.expected)
            << c.what;
        if (c.expected == DISP_E_TYPEMISMATCH) {
            EXPECT_EQ(argErr, 0u) << c.what;
        }
    }
    // None of the refused calls left a trace in the object.
    EXPECT_EQ(pilot->name, "Ilsa Tarn");
    EXPECT_EQ(pilot->skillPoints, 5000000);
}

TEST(Dispatch, AnErrorOfTheMemberReachesTheCallerWithNumberAndText) {
    com::ComPtr<Pilot> pilot = Pilot::Create();
    com::Var negative = com::Var::Long(-1);
    // A plain copy to point at; negative remains the owner.
    VARIANT arg = negative.Get();
    DISPPARAMS p{&arg, nullptr, 1, 0};
    EXCEPINFO excep{};
    EXPECT_EQ(pilot->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    // The low 16 bits carry the number the member threw, 5, below the 0x800A of the upper half.
    EXPECT_EQ(static_cast<uint32_t>(excep.scode), 0x800A0005u);
    EXPECT_EQ(com::ToString(excep.bstrDescription), "Invalid procedure call or argument");
    // The way back, from the HRESULT and EXCEPINFO to a RuntimeError with the same number and
    // source. It reads the strings of excep and leaves them to the caller, so they are freed after
    // it.
    RuntimeError e = com::ErrorOfHResult(DISP_E_EXCEPTION, &excep, "test");
    EXPECT_EQ(e.Number(), errnum::InvalidProcedureCall);
    EXPECT_EQ(e.Source(), "Pilot");
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);

    // late-bound callers see the numbers they know
    auto numberOf = [&](const char* member, WORD flags) {
        return ErrorNumberOf([&] { com::CallByName(pilot.Get(), member, flags); });
    };
    EXPECT_EQ(numberOf("Corporation", DISPATCH_PROPERTYGET), 438);
    // Train needs at least its Points, so a call without arguments has the wrong count.
    EXPECT_EQ(numberOf("Train", DISPATCH_METHOD), 450);
    EXPECT_EQ(numberOf("Name", DISPATCH_PROPERTYGET), 0);
}

TEST(Dispatch, TheLastReleaseEndsTheObjectAndAFurtherOneChangesNothing) {
    gDestroyed = 0;
    // Detach gives up the pointer without releasing it, so raw holds the one reference that Create
    // made.
    Pilot* raw = Pilot::Create().Detach();
    EXPECT_EQ(raw->AddRef(), 2u);
    IUnknown* unknown = nullptr;
    // A successful query adds a reference: the count goes from 2 to 3, and the releases below take
    // it to 2, 1 and 0.
    ASSERT_EQ(raw->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(raw));
    // Not null at first, so that the failed query is seen to clear it.
    void* none = raw;
    EXPECT_EQ(raw->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    // One reference is left, so the object must still be there.
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(gDestroyed, 1);
}

} // namespace
