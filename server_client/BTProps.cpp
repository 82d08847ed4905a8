/*
 * Writes the panel preferences as one semicolon-separated string that starts with the version
 * number, and reads such strings back, taking only the fields the read version holds and giving
 * every other field its default. GetSettings and SetSettings must keep the same field order.
 * GetModifs and SetModifs copy the three modification flags to and from a check list item by item.
 */
#include "BTProps.h"

#include "support/StringUtils.h"

namespace {

std::string BoolText(bool b) {
    return b ? "1" : "0";
}

} // namespace

std::string TBTProps::GetSettings() const {
    std::string s = std::to_string(FVersion);
    auto add = [&s](const std::string& field) {
        s += ';';
        s += field;
    };
    add(FFormPos);
    add(std::to_string(FIxLogLevel));
    add(std::to_string(FTimeOut));
    add(BoolText(FStayOnTop));
    add(BoolText(FShowError));
    add(BoolText(FSaveProtokoll));
    add(FProtokollFileName);
    add(BoolText(FVELXServer));
    add(std::to_string(FIxSC));
    add(std::to_string(FIxSZPWunsch));
    add(std::to_string(FIxKoordiniert));
    add(std::to_string(FIxEbene));
    for (bool m : FModifs)
        add(BoolText(m));
    return s;
}

void TBTProps::SetSettings(const std::string& AValue) noexcept {
    try {
        std::string rest = AValue;
        auto token = [&rest] { return support::NextToken(rest, ";"); };
        auto integer = [&rest](int32_t def) { return support::NextTokenInt(rest, def, ";"); };
        // A Boolean is true exactly when its number is 1; a non-number keeps the default.
        auto boolean = [&rest](bool def) {
            const auto v = support::ParseInt32(support::NextToken(rest, ";"));
            return v ? *v == 1 : def;
        };
        // Clamps values below -1: -5 becomes -1, while 7 stays 7.
        auto atLeastMinusOne = [](int32_t v) { return v < -1 ? -1 : v; };

        const std::string first = token();
        // A first token that is no number is read as version 101 and is kept as FFormPos below.
        FVersion = support::ParseInt32(first).value_or(101);
        // Strings of the first format begin with the window bounds.
        FFormPos = FVersion > 101 ? token() : first;
        FIxLogLevel = integer(4);
        if (FIxLogLevel < 0 || FIxLogLevel > 5) FIxLogLevel = 4;
        FTimeOut = integer(60000);
        FStayOnTop = boolean(true);
        // Fields a version predates are not read, so the next token goes to the following field: a
        // version 102 string has ShowError but no protocol fields.
        FShowError = FVersion < 102 ? false : boolean(false);
        if (FVersion < 103) {
            FSaveProtokoll = true;
            FProtokollFileName.clear();
        } else {
            FSaveProtokoll = boolean(true);
            FProtokollFileName = token();
        }
        FVELXServer = FVersion < 104 ? false : boolean(false);
        FIxSC = atLeastMinusOne(integer(-1));
        FIxSZPWunsch = atLeastMinusOne(integer(-1));
        FIxKoordiniert = atLeastMinusOne(integer(-1));
        FIxEbene = FVersion < 104 ? 1 : atLeastMinusOne(integer(1));
        for (bool& m : FModifs)
            m = integer(0) > 0;
    } catch (...) {
        // Reading settings never fails; what was read so far stays.
    }
}

void TBTProps::GetModifs(IModifItems& AList) const noexcept {
    for (int i = 0; i < 3; ++i) {
        try {
            // Each item has its own try, so one that throws leaves the others copied.
            if (i < AList.Count()) AList.SetChecked(i, FModifs[static_cast<std::size_t>(i)]);
        } catch (...) {
        }
    }
}

void TBTProps::SetModifs(const IModifItems& AList) noexcept {
    for (int i = 0; i < 3; ++i) {
        try {
            if (i < AList.Count()) FModifs[static_cast<std::size_t>(i)] = AList.Checked(i);
        } catch (...) {
        }
    }
}
