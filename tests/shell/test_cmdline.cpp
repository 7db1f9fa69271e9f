/*
 * Checks how a command line text is split into options and how these are found by index, by name
 * and as flags. Each test sets any delimiters first, parses with Init and then queries the same
 * object. Indexes start at 1, and an index of 0 means that the name was not found. The last test
 * covers the joining of the program's arguments into one such text.
 */
#include "shell/cCmdLine.h"

#include "ShellFixture.h"

namespace {

struct Option {
    std::string name;
    Variant value;
};

std::vector<Option> Options(const cCmdLine& c) {
    std::vector<Option> out;
    for (int32_t i = 1; i <= c.ParamCount(); ++i)
        out.push_back({c.GetParamByIndex(i), c.GetValueByIndex(i)});
    return out;
}

class CmdLine : public ShellTest {};

} // namespace

TEST_F(CmdLine, SplitsOptionsAndValuesAtTheDelimiters) {
    // Blanks before the next delimiter stay in the value, as in "my.ini ". Only the first "="
    // splits, so "/a=b=c" gives "b=c". Text before the first "/" is an option too, and "/config="
    // gives an empty text, not true.
    const std::pair<const char*, std::vector<Option>> cases[] = {
        {"/config=C:\\data\\my.ini /notactive",
         {{"config", Variant("C:\\data\\my.ini ")}, {"notactive", Variant(true)}}},
        {"/a=b=c", {{"a", Variant("b=c")}}},
        {"x /Debug", {{"x ", Variant(true)}, {"Debug", Variant(true)}}},
        {"/ name = v ", {{" name ", Variant(" v ")}}},
        {"/config=", {{"config", Variant("")}}},
    };
    for (const auto& [text, expected] : cases) {
        cCmdLine c;
        EXPECT_TRUE(c.Init(text)) << text;
        std::vector<Option> got = Options(c);
        ASSERT_EQ(got.size(), expected.size()) << text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, expected[i].name) << text;
            EXPECT_TRUE(got[i].value == expected[i].value) << text << " #" << i;
            // The type is compared as well, so the text "True" cannot pass for the Boolean.
            EXPECT_EQ(got[i].value.VarType(), expected[i].value.VarType()) << text << " #" << i;
        }
    }
}

TEST_F(CmdLine, NoOptionsMeansAFailedParse) {
    // Pieces that are empty or blank are not options. Lookups after the failed parse give empty
    // results and no error.
    for (const char* text : {"", "   ", "///", " / / "}) {
        cCmdLine c;
        EXPECT_FALSE(c.Init(text)) << '"' << text << '"';
        EXPECT_EQ(c.ParamCount(), 0);
        EXPECT_TRUE(c.GetValueByName("config", false).IsEmpty());
        EXPECT_FALSE(c.IsFlagSet("notactive"));
    }
}

TEST_F(CmdLine, IndexesOutsideTheOptionsGiveEmptyResults) {
    cCmdLine c;
    ASSERT_TRUE(c.Init("/a=1 /b"));
    EXPECT_EQ(c.GetParamByIndex(0), "");
    EXPECT_EQ(c.GetParam(3), "");
    EXPECT_TRUE(c.GetValueByIndex(0).IsEmpty());
    EXPECT_TRUE(c.GetValueByIndex(3).IsEmpty());
    EXPECT_EQ(c.GetParam(2), "b");
}

TEST_F(CmdLine, NamesMatchCaseInsensitivelyOnlyWhenAsked) {
    cCmdLine c;
    ASSERT_TRUE(c.Init("/CONFIG=x /notactive /config=second"));
    EXPECT_EQ(c.GetParamIndex("config", false), 1); // the first occurrence wins
    EXPECT_EQ(c.GetValueByName("config", false).ToString(), "x ");
    // With true the case must match, which skips "CONFIG" at 1 and finds the third option.
    EXPECT_EQ(c.GetParamIndex("config", true), 3);
    EXPECT_EQ(c.GetParamIndex("CONFIG ", true), 0);
    // the stored name is trimmed for the case-insensitive search ("notactive " here
    // would not be), the name asked for is not
    EXPECT_EQ(c.GetParamIndex("NotActive", false), 2);
    EXPECT_EQ(c.GetParamIndex("notactive ", false), 0);
    EXPECT_EQ(c.GetParamIndex("CONFIG=x ", true), 0);
}

TEST_F(CmdLine, AnOptionWithoutAValueIsTrueAndReadsAsTrueText) {
    cCmdLine c;
    ASSERT_TRUE(c.Init("/config"));
    EXPECT_EQ(c.GetValueByName("config", false).ToString(), "True");
}

TEST_F(CmdLine, FlagValuesCountAsNumbersOrTrueAndFalse) {
    // A flag is set when it has no value, a number other than 0 or "true" in any case. Other text
    // and a missing option count as not set.
    const std::pair<const char*, bool> cases[] = {
        {"/notactive", true},        {"/notactive=1", true},      {"/notactive=-1 ", true},
        {"/notactive=True", true},   {"/notactive=tRUE", true},   {"/notactive=0", false},
        {"/notactive=False", false}, {"/notactive=maybe", false}, {"/other", false},
    };
    for (const auto& [text, expected] : cases) {
        cCmdLine c;
        c.Init(text);
        EXPECT_EQ(c.IsFlagSet("notactive"), expected) << text;
    }
}

TEST_F(CmdLine, TheDelimitersAreSettable) {
    cCmdLine c;
    c.SetParamDelimiter("--");
    c.SetValueDelimiter("=");
    // with "--" a value may hold "/" (and a single "-")
    ASSERT_TRUE(c.Init("--config=/home/pilot/my-settings/Tarnlog.ini --headless --Debug=0"));
    EXPECT_EQ(c.ParamCount(), 3);
    EXPECT_EQ(c.GetValueByName("config", false).ToString(), "/home/pilot/my-settings/Tarnlog.ini ");
    EXPECT_TRUE(c.IsFlagSet("headless"));
    // Found although the text has "Debug": flag names ignore case.
    EXPECT_FALSE(c.IsFlagSet("debug"));

    cCmdLine colon;
    colon.SetValueDelimiter(":");
    ASSERT_TRUE(colon.Init("/config:a=b"));
    // With ":" as the delimiter, "=" is an ordinary character of the value.
    EXPECT_EQ(colon.GetValueByName("config", true).ToString(), "a=b");
}

TEST_F(CmdLine, ASecondInitStartsAfresh) {
    cCmdLine c;
    ASSERT_TRUE(c.Init("/a /b"));
    ASSERT_TRUE(c.Init("/c"));
    // The second parse replaces the options of the first; adding to them would give 3.
    EXPECT_EQ(c.ParamCount(), 1);
    EXPECT_EQ(c.GetParam(1), "c");
}

TEST(JoinArguments, JoinsEverythingAfterTheProgramWithBlanks) {
    const char* argv[] = {"/usr/bin/tarnfetch", "--config=/a b/c.ini", "--once"};
    // The count includes the program, so 3 leaves two arguments and 1 leaves none. No quotes are
    // added around the path with a blank; the option delimiter alone tells where the next option
    // starts.
    EXPECT_EQ(JoinArguments(3, argv), "--config=/a b/c.ini --once");
    EXPECT_EQ(JoinArguments(1, argv), "");
}
