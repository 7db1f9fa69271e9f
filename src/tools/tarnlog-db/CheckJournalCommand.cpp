// check-journal: walks each stored journal (one per owner and wallet) in the
// order of its entries and shows every place where an entry's balance does not
// follow from the balance before it and the entry's amount: entries are
// missing there. One forward-only pass, holding only the entry before.
#include "CommandOptions.h"
#include "StoredCharacter.h"
#include "ToolOutput.h"
#include "ToolSession.h"
#include "WalletCommands.h"
#include "api/ApiCodes.h"

#include "platform/Database.h"
#include "wallet/cEVEWalletJournals.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// Balances that differ by no more than this follow from each other.
const Money kTolerance = Money::FromRaw(Money::kScale / 100); // 0.01 ISK

// One journal row, reduced to what the balance check and its messages need.
struct Entry {
    int32_t characterID = 0, charOrCorp = 0, walletID = 0;
    std::string owner;
    DateTime when;
    std::string refID;
    Money amount, balance;

    // The owner's name is left out of the comparison, so rows with differing names but the same
    // IDs still form one journal.
    bool SameJournal(const Entry& o) const {
        return characterID == o.characterID && charOrCorp == o.charOrCorp && walletID == o.walletID;
    }
};

// Null numbers and amounts are read as zero and a Null date as a default DateTime, so an
// incomplete row still takes part in the check instead of ending it.
Entry Read(const db::Recordset& rs) {
    auto number = [&](const char* name) {
        const Variant v = rs.Field(name);
        return v.IsNull() ? 0 : v.ToLong();
    };
    auto money = [&](const char* name) {
        const Variant v = rs.Field(name);
        return v.IsNull() ? Money() : v.ToMoney();
    };
    Entry e;
    e.characterID = number("characterID");
    e.charOrCorp = number("CharOrCorp");
    e.walletID = number("WalletID");
    e.owner = rs.Field("characterName").ToStringOrEmpty();
    e.when =
        rs.Field("journalDateTime").IsNull() ? DateTime() : rs.Field("journalDateTime").ToDate();
    e.refID = rs.Field("refID").ToStringOrEmpty();
    e.amount = money("amount");
    e.balance = money("balance");
    return e;
}

// Falls back to the ID when no name is stored, as in "owner 7, personal wallet 1".
std::string JournalName(const Entry& e) {
    const std::string owner =
        e.owner.empty() ? "owner " + std::to_string(e.characterID) : PrintableText(e.owner);
    return owner +
           (e.charOrCorp == ownerkind::kCorporation ? ", corporation wallet "
                                                    : ", personal wallet ") +
           std::to_string(e.walletID);
}

std::string Place(const Entry& e) {
    return e.when.Format() + " (refID " + PrintableText(e.refID) + ")";
}

// "WHERE ..." for one character's personal journal and its corporation's
// journals (which carry the corporation's ID); empty for every journal.
std::string Where(const std::optional<StoredCharacter>& c) {
    // For character 7 in corporation 9 this selects personal rows with ID 7 and corporation rows
    // with ID 9. Both are matched in the characterID column, unlike the assets query, which
    // compares corpID for corporations.
    if (!c) return "";
    return "WHERE ((CharOrCorp = 1 AND characterID = " + std::to_string(c->characterID) +
           ") OR (CharOrCorp = 2 AND characterID = " + std::to_string(c->corpID) + "))";
}

} // namespace

// Returns 0 when no gap is found, 1 when there is at least one, and 2 for a wrong command line or
// a character option that fails. A session or read error returns the result of CommandFailed.
int RunCheckJournal(ToolEnv& env, const std::vector<std::string>& args) {
    CommandOptions options(args, {"character"}, {});
    std::string problem = options.Problem();
    if (problem.empty() && !options.Words().empty()) problem = "takes no arguments but options";
    if (!problem.empty()) {
        std::fprintf(stderr,
                     "tarnlog-db check-journal: %s\nUsage: tarnlog-db check-journal "
                     "[--character=NAME]\n",
                     problem.c_str());
        return 2;
    }
    ToolSession session(env);
    if (!session.Problem().empty()) return CommandFailed("check-journal", session.Problem());
    long entries = 0, journals = 0, gaps = 0, journalsWithGaps = 0;
    try {
        std::optional<StoredCharacter> character;
        if (!CharacterOption(options.Text("character"), options.Has("character"), session,
                             "check-journal", character))
            return 2;
        cEVEWalletJournals journal(session.Con(), ApiSettings{});
        std::string fields = "characterID, characterName, CharOrCorp, WalletID, journalDateTime, "
                             "refID, amount, balance";
        std::string table;
        // The pass depends on this order. The three ID columns come first so that the rows of one
        // journal stand together; date and refID then put its entries in sequence.
        auto rs = journal.GetEVEWalletJournalsRS(
            Where(character), "ORDER BY characterID, CharOrCorp, WalletID, journalDateTime, refID",
            fields, table);
        // A missing recordset is turned into an exception so that the handler below reports it
        // like any other read error.
        if (!rs) throw RuntimeError(errnum::DbSqlError, "tarnlog-db", "the journal query failed");
        std::optional<Entry> before;
        bool gapInThisJournal = false;
        for (; !rs->IsEOF(); rs->MoveNext(), ++entries) {
            Entry e = Read(*rs);
            // The first entry of a journal has no predecessor to be checked against, so it only
            // starts the count and clears the gap mark.
            if (!before || !before->SameJournal(e)) {
                ++journals;
                gapInThisJournal = false;
            } else {
                // After a balance of 100.00, an amount of -30.00 leads to 70.00. If 65.00 is
                // stored, the difference is -5.00: the missing entries add up to a loss of 5.00.
                const Money expected = before->balance + e.amount;
                const Money difference = e.balance - expected;
                // Both signs are tested because the missing entries may add up to income or to
                // spending. A difference of exactly the tolerance still passes.
                if (difference > kTolerance || -difference > kTolerance) {
                    ++gaps;
                    // Counts the journal at its first gap only, while gaps counts each one.
                    if (!gapInThisJournal) ++journalsWithGaps;
                    gapInThisJournal = true;
                    std::printf("%s: gap between %s and %s: balance %s + amount %s = %s ISK, "
                                "but %s ISK stored; %s ISK in entries missing\n",
                                JournalName(e).c_str(), Place(*before).c_str(), Place(e).c_str(),
                                GroupedISK(before->balance).c_str(), GroupedISK(e.amount).c_str(),
                                GroupedISK(expected).c_str(), GroupedISK(e.balance).c_str(),
                                GroupedISK(difference).c_str());
                }
            }
            // Must come last, since the message above still uses both entries. The next check
            // starts from the stored balance and not the expected one, so one gap is not reported
            // again at each later entry.
            before = std::move(e);
        }
        rs->Close();
    } catch (const std::exception& e) {
        return CommandFailed("check-journal", "the journal of " + session.DatabaseName() +
                                                  " cannot be read (see the log): " + e.what());
    }
    const std::string counted = std::to_string(journals) +
                                (journals == 1 ? " journal" : " journals") + " (" +
                                GroupedCount(entries) + (entries == 1 ? " entry)" : " entries)");
    // A selection without entries also ends here, with 0 journals in the message.
    if (gaps == 0) {
        CommandOutcome("No gaps: every balance follows from the one before in " + counted + ".");
        return 0;
    }
    // With 3 gaps spread over 2 of 5 journals, the message starts "3 gaps in 2 of 5 journals" and
    // then gives the number of entries.
    CommandOutcome(GroupedCount(gaps) + (gaps == 1 ? " gap" : " gaps") + " in " +
                   std::to_string(journalsWithGaps) + " of " + counted + ".");
    return 1;
}
