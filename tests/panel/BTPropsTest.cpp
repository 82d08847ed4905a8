// The panel settings string: writing, reading every format version, defaults and range rules.
#include "server_client/BTProps.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Every field of TBTProps copied into one aggregate, so that a table test can spell a whole
// expected object as one brace list and compare it in one call.
struct Fields {
    int32_t version;
    std::string formPos;
    int32_t ixLogLevel;
    int32_t timeOut;
    bool stayOnTop, showError, saveProtokoll;
    std::string protokollFileName;
    bool velxServer;
    int32_t ixSC, ixSZPWunsch, ixKoordiniert, ixEbene;
    TModifsArray modifs;
};

// Aggregate initialization is positional: the order here must follow the declaration order of
// Fields, or two fields of the same type would be swapped without any compile error.
Fields Of(const TBTProps& p) {
    return {p.FVersion,     p.FFormPos,       p.FIxLogLevel,        p.FTimeOut,    p.FStayOnTop,
            p.FShowError,   p.FSaveProtokoll, p.FProtokollFileName, p.FVELXServer, p.FIxSC,
            p.FIxSZPWunsch, p.FIxKoordiniert, p.FIxEbene,           p.FModifs};
}

// Compared field by field rather than in one go, so that a failure names the field that differs;
// `what`, the parsed text, labels each message.
void ExpectFields(const Fields& a, const Fields& b, const std::string& what) {
    EXPECT_EQ(a.version, b.version) << what;
    EXPECT_EQ(a.formPos, b.formPos) << what;
    EXPECT_EQ(a.ixLogLevel, b.ixLogLevel) << what;
    EXPECT_EQ(a.timeOut, b.timeOut) << what;
    EXPECT_EQ(a.stayOnTop, b.stayOnTop) << what;
    EXPECT_EQ(a.showError, b.showError) << what;
    EXPECT_EQ(a.saveProtokoll, b.saveProtokoll) << what;
    EXPECT_EQ(a.protokollFileName, b.protokollFileName) << what;
    EXPECT_EQ(a.velxServer, b.velxServer) << what;
    EXPECT_EQ(a.ixSC, b.ixSC) << what;
    EXPECT_EQ(a.ixSZPWunsch, b.ixSZPWunsch) << what;
    EXPECT_EQ(a.ixKoordiniert, b.ixKoordiniert) << what;
    EXPECT_EQ(a.ixEbene, b.ixEbene) << what;
    EXPECT_EQ(a.modifs, b.modifs) << what;
}

// Sixteen ';'-separated fields: version 104, an empty form position, log level 4, time-out 60000,
// three flags, an empty file name, the server flag, four indices (0, -1, 0, 1) and three
// modification flags.
TEST(BTProps, FreshObjectWritesTheDefaultString) {
    EXPECT_EQ(TBTProps().GetSettings(), "104;;4;60000;1;0;1;;0;0;-1;0;1;0;0;0");
}

// A text without a leading version, or one whose first field is 101, is read in the layout that
// starts with the form position: "101;3;100;..." gives form position "101", log level 3 and
// time-out 100, with version 101. The empty text gives the same version and the defaults.
TEST(BTProps, ReadsEveryVersion) {
    struct Case {
        std::string text;
        Fields expected;
    };
    const std::vector<Case> cases = {
        {"",
         {101, "", 4, 60000, true, false, true, "", false, -1, -1, -1, 1, {false, false, false}}},
        {"10,20,300,400;2;5000;0;1;3;1;1;0;1",
         {101,
          "10,20,300,400",
          2,
          5000,
          false,
          false,
          true,
          "",
          false,
          1,
          3,
          1,
          1,
          {true, false, true}}},
        {"101;3;100;1;2;2;2;0;0;0",
         {101, "101", 3, 100, true, false, true, "", false, 2, 2, 2, 1, {false, false, false}}},
        {"102;1,2,3,4;5;700;1;1;4;0;1;1;1;1",
         {102, "1,2,3,4", 5, 700, true, true, true, "", false, 4, 0, 1, 1, {true, true, true}}},
        {"103;;0;1;0;0;0;C:\\prot.txt;0;-1;1;1;0",
         {103,
          "",
          0,
          1,
          false,
          false,
          false,
          "C:\\prot.txt",
          false,
          0,
          -1,
          1,
          1,
          {true, false, false}}},
        {"104;5,6,7,8;1;2;0;1;0;p.txt;1;2;3;1;0;1;0;1",
         {104,
          "5,6,7,8",
          1,
          2,
          false,
          true,
          false,
          "p.txt",
          true,
          2,
          3,
          1,
          0,
          {true, false, true}}},
    };
    // A fresh object for each case, so that no value of an earlier case survives into the next;
    // the input text labels the failures.
    for (const Case& c : cases) {
        TBTProps p;
        p.SetSettings(c.text);
        ExpectFields(Of(p), c.expected, c.text);
    }
}

// Unusable tokens fall back field by field. The first row traced: log level 7 gives 4, controller
// index -5 and Ebene -7 give -1, the empty flag tokens keep true and false, and the modification
// tokens 5, -1 and empty give true, false, false. The third row's empty Ebene token gives 1.
TEST(BTProps, RangeRulesAndTokenDefaults) {
    struct Case {
        std::string text;
        int32_t ixLogLevel, ixSC, ixEbene;
        bool stayOnTop, showError;
        TModifsArray modifs;
    };
    const std::vector<Case> cases = {
        {"104;;7;1;;;1;;0;-5;-1;-1;-7;5;-1;", 4, -1, -1, true, false, {true, false, false}},
        {"104;;-1;1;2;2;1;;0;-1;0;0;0;1;1;x", 4, -1, 0, false, false, {true, true, false}},
        {"104;;x;1;1;1;1;;0;abc;0;0;;0;0;0", 4, -1, 1, true, true, {false, false, false}},
    };
    for (const Case& c : cases) {
        TBTProps p;
        p.SetSettings(c.text);
        EXPECT_EQ(p.FIxLogLevel, c.ixLogLevel) << c.text;
        EXPECT_EQ(p.FIxSC, c.ixSC) << c.text;
        EXPECT_EQ(p.FIxEbene, c.ixEbene) << c.text;
        EXPECT_EQ(p.FStayOnTop, c.stayOnTop) << c.text;
        EXPECT_EQ(p.FShowError, c.showError) << c.text;
        EXPECT_EQ(p.FModifs, c.modifs) << c.text;
    }
}

// The time-out is carried as written, 0 and negative numbers too (the server client reads them
// as its default); what no 32-bit number holds is the default.
TEST(BTProps, TimeOutIsTakenAsWrittenWithinItsRange) {
    // 2147483647 is the largest 32-bit value and is kept; 2147483648 is one past it and, like
    // twenty digits or the letter in "6s", gives the default 60000.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"0", 0},
        {"-5", -5},
        {"2147483647", 2147483647},
        {"2147483648", 60000},
        {"99999999999999999999", 60000},
        {"6s", 60000},
    };
    for (const auto& [field, expected] : cases) {
        TBTProps p;
        // The tested token takes the fourth field of the default string; every other field stays
        // as in the default.
        p.SetSettings("104;;4;" + field + ";1;0;1;;0;0;-1;0;1;0;0;0");
        EXPECT_EQ(p.FTimeOut, expected) << field;
    }
}

// Most fields are set away from their defaults, among them a negative form coordinate, a negative
// time-out and a file name with non-ASCII letters, all of which the ';'-separated string must
// carry unchanged.
TEST(BTProps, WriteAndReadBackRestoresEveryField) {
    TBTProps a;
    a.FFormPos = "-10,20,640,480";
    a.FIxLogLevel = 5;
    a.FTimeOut = -3;
    a.FStayOnTop = false;
    a.FShowError = true;
    a.FSaveProtokoll = false;
    a.FProtokollFileName = "/tmp/Protokoll äöü.txt";
    a.FVELXServer = true;
    a.FIxSC = 3;
    a.FIxSZPWunsch = 2;
    a.FIxKoordiniert = 1;
    a.FIxEbene = 0;
    a.FModifs = {true, false, true};
    TBTProps b;
    b.SetSettings(a.GetSettings());
    ExpectFields(Of(b), Of(a), a.GetSettings());
}

// A minimal item list over a vector; at() throws for an index outside it, so an access past Count
// fails the test instead of reading beyond the list.
class FakeItems : public IModifItems {
  public:
    explicit FakeItems(std::vector<bool> checked) : checked_(std::move(checked)) {}
    int Count() const override { return static_cast<int>(checked_.size()); }
    bool Checked(int i) const override { return checked_.at(static_cast<std::size_t>(i)); }
    void SetChecked(int i, bool c) override { checked_.at(static_cast<std::size_t>(i)) = c; }
    std::vector<bool> checked_;
};

// Lists of other lengths than three: two items take the first two flags, four items give the first
// three, and a one-item list changes only the first flag, turning {false, true, false} into {true,
// true, false}.
TEST(BTProps, ModifsExchangeWithShortLists) {
    TBTProps p;
    p.FModifs = {true, true, true};
    FakeItems two({false, false});
    p.GetModifs(two);
    EXPECT_EQ(two.checked_, (std::vector<bool>{true, true}));

    FakeItems four({false, true, false, true});
    p.SetModifs(four);
    EXPECT_EQ(p.FModifs, (TModifsArray{false, true, false}));
    p.SetModifs(FakeItems({true}));
    EXPECT_EQ(p.FModifs, (TModifsArray{true, true, false}));
}

} // namespace
