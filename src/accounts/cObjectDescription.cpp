/*
 * Turns coded values into display texts, either one at a time through a stored query or a whole
 * category into an array. The three lookups share one error rule: failures found in the provider's
 * error collection are logged and the result so far is returned, and other exceptions reach the
 * caller. Nothing is cached, so each call queries the database again.
 */
#include "accounts/cObjectDescription.h"

#include "shell/Context.h"
#include "shell/RecordPattern.h"
#include "shell/Schema.h"
#include "shell/cAppLog.h"

namespace {

// A failure the provider reported (its error collection holds the entries) is
// logged as a read error and swallowed; anything else goes to the caller.
void LogProviderErrorsOrRethrow(db::Connection& con, const std::string& traceName) {
    // The bare throw passes on the exception being handled, so this function may only be called
    // from inside a catch block; elsewhere it would end the program.
    if (!record::LogProviderErrors(con, traceName, logevent::DBGetError)) throw;
}

} // namespace

std::string cObjectDescription::Table() {
    return schema::Table("tValueLookup");
}

std::string cObjectDescription::GetDescFromID(int32_t IDValue, int32_t IDCategory) {
    static const char* const kTrace = "cObjectDescription:GetDescFromID->";
    Log().Trace(kTrace, IDValue, IDCategory);
    std::string text;
    try {
        db::Command cmd(con_, "spTextFromValue");
        cmd.SetCommandType(db::CommandType::StoredProc);
        cmd.AppendParameter("prmIDValue", db::DataType::Integer, Variant(IDValue));
        cmd.AppendParameter("prmIDCategory", db::DataType::Integer, Variant(IDCategory));
        auto rs = cmd.ExecuteQuery();
        // No row leaves text empty, which callers cannot tell from a stored empty text.
        if (!rs->IsEOF()) text = rs->Field("ValueText").ToStringOrEmpty();
        rs->Close();
    } catch (const std::exception&) {
        LogProviderErrorsOrRethrow(con_, kTrace);
    }
    return text;
}

int32_t cObjectDescription::GetDescCountForCategoryID(int32_t ValueGroup) {
    static const char* const kTrace = "cObjectDescription:GetDescCountForCategoryID->";
    Log().Trace(kTrace, ValueGroup);
    int32_t count = 0;
    try {
        auto rs = con_.OpenRecordset("SELECT COUNT(ID) AS RecCount FROM " + Table() +
                                     " WHERE ValueGroup = " + std::to_string(ValueGroup) + ";");
        if (!rs->IsEOF()) count = rs->Field("RecCount").ToLong();
        rs->Close();
    } catch (const std::exception&) {
        LogProviderErrorsOrRethrow(con_, kTrace);
    }
    return count;
}

int32_t cObjectDescription::GetDescArrayFromID(int32_t ValueGroup,
                                               std::vector<std::string>& Texts) {
    static const char* const kTrace = "cObjectDescription:GetDescArrayFromID->";
    Log().Trace(kTrace, ValueGroup);
    int32_t count = GetDescCountForCategoryID(ValueGroup);
    // An empty category or a logged count error returns here, before Texts is touched.
    if (count <= 0) return count;
    try {
        auto rs = con_.OpenRecordset("SELECT ValueNumber, ValueText FROM " + Table() +
                                     " WHERE ValueGroup = " + std::to_string(ValueGroup) +
                                     " ORDER BY ValueNumber;");
        for (; !rs->IsEOF(); rs->MoveNext()) {
            Variant value = rs->Field("ValueNumber");
            // a row without a number, or a negative one, has no place in the array
            if (value.IsNull() || value.ToLong() < 0) continue;
            int32_t number = value.ToLong();
            // The value number is the index. With an empty Texts and numbers 1, 2 and 5, the size
            // grows to 2, 3 and 6; slots 0, 3 and 4 stay empty and the returned count is 3, not
            // the size. Slots that no row names keep what the caller had in them.
            if (static_cast<size_t>(number) >= Texts.size()) Texts.resize(number + 1);
            Texts[number] = rs->Field("ValueText").ToStringOrEmpty();
        }
        rs->Close();
    } catch (const std::exception&) {
        LogProviderErrorsOrRethrow(con_, kTrace);
    }
    return count;
}
