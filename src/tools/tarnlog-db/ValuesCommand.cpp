// values: what the assets are worth by value source, or the values from own
// trades computed anew with a progress bar on a terminal.
#include "CommandOptions.h"
#include "ToolSession.h"
#include "ValueCommands.h"

#include "cycle/MainWindowTexts.h"
#include "platform/Database.h"
#include "shell/Schema.h"
#include "shell/cApplication.h"
#include "valuation/ProgressView.h"
#include "valuation/cEVEItemValue.h"
#include "valuation/cEVEItemValues.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <unordered_map>

namespace {

// Indexed by the ValueSource number of the stored rows, the same index as in bySource, so the
// order here must follow those numbers. If the count grew without a name added here, the last
// entry would be a null pointer that Totals appends to a string.
constexpr const char* kSourceNames[kItemValueSourceCount] = {
    "own trades", "EVE Central", "EVE Marketdata", "market aggregates", "ESI prices"};
// Indexed by ItemValueType, 0 to 5; Totals checks that range before it reads a name.
constexpr const char* kTypeNames[6] = {"average of all", "average buy", "average sell",
                                       "median of all",  "median buy",  "median sell"};

// The progress window of the calculation as a bar on standard error, drawn
// only when that is a terminal.
class TerminalProgress : public ProgressView {
public:
    // Descriptor 2 is standard error. When it goes to a file or pipe, nothing is drawn, so no
    // carriage returns end up there.
    TerminalProgress() : shown_(::isatty(2) == 1) {}
    ~TerminalProgress() override {
        // The bar is redrawn on one line without a line end, so a drawn bar needs this newline
        // before other output follows.
        if (shown_ && drawn_) std::fputc('\n', stderr);
    }
    void SetCaption(const std::string& text) override {
        if (shown_) std::fprintf(stderr, "%s\n", PrintableText(text).c_str());
    }
    // Only kept: a new label appears with the next SetValue that changes the value.
    void SetLabel(const std::string& text) override { label_ = text; }
    // Zero or less becomes 100, because SetValue divides by max_.
    void SetMax(int32_t max) override { max_ = max > 0 ? max : 100; }
    void SetValue(int32_t value) override {
        // value_ starts at -1, so a first value of 0 is still drawn; later repeats cost no output.
        if (!shown_ || value == value_) return;
        value_ = value;
        constexpr int kWidth = 30;
        // With max 200 and value 50 this is 50 * 30 / 200 = 7 cells, and the percentage reads 25.
        // The clamp keeps both string lengths from going negative when the value lies outside 0 to
        // max_.
        const int filled = std::clamp(value * kWidth / max_, 0, kWidth);
        // The label is padded and cut to 36 bytes, so a shorter one fully covers the longer one
        // drawn before it.
        std::fprintf(stderr, "\r[%s%s] %3d%% %-36.36s",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(),
                     value * 100 / max_, PrintableText(label_).c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    bool shown_;
    bool drawn_ = false;
    std::string label_;
    int32_t max_ = 100, value_ = -1;
};

// days -1: every transaction.
int FromTrades(ToolSession& session, int32_t days) {
    int32_t valued = 0, processed = 0;
    {
        // The inner block ends the progress object, and with it the bar's line, before the outcome
        // line is printed.
        TerminalProgress progress;
        processed = cEVEItemValues(session.Con(), session.App().Api())
                        .CalculateIVFromTNL(progress, days, &valued);
    }
    CommandOutcome(cEVEItemValues::TradeValuesOutcome(processed, valued));
    return 0;
}

// One owner of assets: a character's own, or a corporation's.
struct OwnerTotals {
    std::string name;
    Money bySource[kItemValueSourceCount];
};

// Loads the unit values of the configured type into one map per source, then walks the assets once
// and adds each row to its owner. Printing starts only after both reads, so a failed read leaves
// no partial list on standard output.
int Totals(ToolSession& session) {
    db::Connection& con = session.Con();
    const int32_t valueType = session.App().ItemValueType();
    if (valueType < 0 || valueType > 5)
        return CommandFailed("values", "the INI file's ItemValueType " + std::to_string(valueType) +
                                           " is no value type");
    std::vector<OwnerTotals> owners;
    try {
        // From typeID to unit value, one map per source. If a type has several rows for a source,
        // the last one read counts.
        std::unordered_map<int32_t, Money> values[kItemValueSourceCount];
        auto rs = con.OpenRecordset("SELECT typeID, ValueSource, ItemValue FROM " +
                                    cEVEItemValue::TableName() +
                                    " WHERE ValueType = " + std::to_string(valueType) + ";");
        for (; !rs->IsEOF(); rs->MoveNext()) {
            const int32_t source = rs->Field("ValueSource").ToLong();
            // A source number outside the range would index past the array. A null value is left
            // out, so the type counts as having no value from that source.
            if (source >= 0 && source < kItemValueSourceCount && !rs->Field("ItemValue").IsNull())
                values[source][rs->Field("typeID").ToLong()] = rs->Field("ItemValue").ToMoney();
        }
        rs->Close();

        // Finds an owner's place in owners by name. The vector keeps the order of first appearance
        // by asset ID, which the sorted map alone would lose.
        std::map<std::string, size_t> index;
        rs =
            con.OpenRecordset("SELECT typeID, quantity, CharOrCorp, characterName, corpName FROM " +
                              schema::Table("tAssets") + " ORDER BY ID;");
        for (; !rs->IsEOF(); rs->MoveNext()) {
            // Only 2 means a corporation; null and every other number count as the character's
            // own.
            const bool corporation =
                !rs->Field("CharOrCorp").IsNull() && rs->Field("CharOrCorp").ToLong() == 2;
            std::string name =
                rs->Field(corporation ? "corpName" : "characterName").ToStringOrEmpty();
            // The name is the grouping key, so the suffix keeps a corporation apart from a
            // character of the same name. Rows of one corporation read through two characters fall
            // into one total; without a corporation name they are kept per character.
            if (corporation)
                name = (name.empty()
                            ? "the corporation of " + rs->Field("characterName").ToStringOrEmpty()
                            : name) +
                       " (corporation)";
            // owners.size() is the index the new entry is about to get: 0 for the first owner, 1
            // for the second. It holds only because the push_back follows at once.
            auto [it, added] = index.try_emplace(name, owners.size());
            if (added) owners.push_back({name, {}});
            // Taken after the push_back, which may move the vector's elements and leave an earlier
            // reference dangling.
            OwnerTotals& owner = owners[it->second];
            const int32_t type = rs->Field("typeID").ToLong();
            const int64_t quantity =
                rs->Field("quantity").IsNull() ? 0 : rs->Field("quantity").ToLong();
            // 10 units at 2.50 add 25.00. A type without a value from a source adds nothing there,
            // so totals of different sources may cover different items.
            for (int source = 0; source < kItemValueSourceCount; ++source)
                if (auto v = values[source].find(type); v != values[source].end())
                    owner.bySource[source] += v->second * quantity;
        }
        rs->Close();
    } catch (const std::exception& e) {
        return CommandFailed("values", "the assets and values of " + session.DatabaseName() +
                                           " cannot be read: " + e.what());
    }
    std::printf("Asset values (%s, per unit times quantity):\n", kTypeNames[valueType]);
    for (const OwnerTotals& owner : owners) {
        std::string line = "  " + owner.name + ":";
        for (int source = 0; source < kItemValueSourceCount; ++source)
            line += std::string(source ? "," : "") + " " + kSourceNames[source] + " " +
                    mainwindow::FormatIsk(owner.bySource[source]);
        std::printf("%s\n", PrintableText(line).c_str());
    }
    CommandOutcome("Values of the assets of " + std::to_string(owners.size()) + " owners in " +
                   session.DatabaseName() + ".");
    return 0;
}

} // namespace

// The command line is checked in full before the session is made, so a wrong one returns 2 without
// opening the database.
int RunValues(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions options(args, {"days"}, {"from-trades"});
    // -1 stands for no --days and makes FromTrades count every transaction.
    const int32_t days = options.DayCount("days").value_or(-1);
    if (!options.Problem().empty() || !options.Words().empty()) {
        std::fprintf(stderr, "tarnlog-db values: %s\n",
                     options.Problem().empty() ? "unexpected argument (see --help)"
                                               : options.Problem().c_str());
        return 2;
    }
    // Refused rather than ignored, as Totals has no period to apply it to.
    if (options.Has("days") && !options.Has("from-trades")) {
        std::fprintf(stderr, "tarnlog-db values: --days goes with --from-trades\n");
        return 2;
    }
    ToolSession session(env);
    // Must come before App() or Con() is used: App() dereferences its pointer without a check.
    if (!session.Problem().empty()) return CommandFailed("values", session.Problem());
    return options.Has("from-trades") ? FromTrades(session, days) : Totals(session);
}
