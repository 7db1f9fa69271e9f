// The numbers the game API's documents are told apart by, as they are stored:
// the cache's query types, the owner of a document or row (the CharOrCorp
// columns, also the cycle's download mode), and the count events an import
// raises while it walks.
#pragma once

#include <cstdint>

// The XMLQueryType of the cache's rows: game API documents below 100 (the
// ESI answers have theirs in esi/DocumentCache.h), the price services at 100
// and 101.
namespace querytype {
enum : int32_t {
    kCharacterList = 0,
    kCharBalance = 1,
    kCorpBalance = 2,
    kCharJournal = 3,
    kCorpJournal = 4,
    kCharTransactions = 5,
    kCorpTransactions = 6,
    kRefTypes = 7,
    kMemberTracking = 8,
    kCharOrders = 9,
    kCorpOrders = 10,
    kOutposts = 11,
    kCharAssets = 13,
    kCorpAssets = 14,
    kAccountStatus = 15,
    kEVECentral = 100,
    kEVEMarketdata = 101,
    kMarketAggregates = 102,
    kESIMarketPrices = 103,
};
} // namespace querytype

// Whose document or row: the stored CharOrCorp value, and the cycle's mode.
namespace ownerkind {
enum : int32_t { kCharacter = 1, kCorporation = 2 };
} // namespace ownerkind

// The count events of an import (eType of ImportProgress::Count, which the
// cycle's relay hands to WTCount, WJCount, MOCount, ALCount) and their value.
namespace countevent {
enum : int32_t {
    kStart = 0,  // a download begins; value 0
    kPage = 1,   // wallets: the page number; orders and assets: rows so far
    kRows = 2,   // wallets: rows of the page so far
    kWallet = 3, // wallets: the wallet division (accountKey) walked next
};
} // namespace countevent
