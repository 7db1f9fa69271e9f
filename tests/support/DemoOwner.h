// The demo data set's account and first character (tests/fixtures/sandbox),
// as records built in memory, for the imports that stamp rows with their owner.
#pragma once

#include "accounts/cEVEAPIKey.h"
#include "accounts/cEVEChar.h"

inline constexpr int32_t kDemoUserID = 1234567;
inline constexpr int32_t kDemoCorpID = 98123456;

inline cEVEAPIKey DemoKey(db::Connection& con) {
    cEVEAPIKey key(con);
    key.SetEVEuserID(kDemoUserID);
    key.SetkeyIDChar(1234567);
    key.SetvCodeChar("vK7pQ2xR9mL4sT8wZ3nB6cF1hJ5gD0aYeU2iO7rW9tX4qM8kP3vN6bL1sZ5cH0fA");
    key.SetkeyIDCorp(2345678);
    key.SetvCodeCorp("Hq4Lw8Nc2Vx6Rb0Tz3Mk7Pf1Jd5Gs9YaEu4Io8Ct2Wn6Xh0Qm3Lv7Bp1Kr5Fz9Sj");
    return key;
}

// characterID 91830001 "Ilsa Tarn" or 91830002 "Beren Coldwater".
inline cEVEChar DemoCharacter(db::Connection& con, int32_t characterID = 91830001) {
    cEVEChar chr(con);
    chr.SetEVEuserID(kDemoUserID);
    chr.SetEVEcharID(characterID);
    chr.SetEVECharName(characterID == 91830001 ? "Ilsa Tarn" : "Beren Coldwater");
    chr.SetEVECorpID(kDemoCorpID);
    chr.SetEVECorpName("Tarn Mercantile Exchange");
    return chr;
}
