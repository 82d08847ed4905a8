/*
 * Each value holds the value sent to the server (read) and the value received from it (write),
 * plus four property bits that switch reading, writing, the input channel and the output channel.
 * Each step, SetReadValues refreshes every read value, optionally from the simulator's input
 * channel with the value's number, and SetWriteValues hands every write value to the output
 * channel. CommitValue copies write into read. Values report debug lines through the owner's log
 * hook. Lookups by number or by name return the first match, or -1 or null when there is none.
 */
#include "MavoValueList.h"

#include "core/OwnedList.h"
#include "support/StringUtils.h"
#include "support/Translate.h"

#include <cstdio>

using core_detail::At;
using core_detail::FirstIndex;
using core_detail::SetAt;

TMavoValue::TMavoValue(TMavoValueList* AOwner, int32_t ANr, std::string AName)
    : FOwner(AOwner), FNr(ANr), FName(std::move(AName)) {}

// The result is the value's position in its owner's list, or -1 without an owner or when no item
// has this number.
int TMavoValue::MavoIx() const {
    return FOwner ? FOwner->IndexByNr(FNr) : -1;
}

int32_t TMavoValue::SetReadValue(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No) {
    // Without the read bit, the read value is reset to 0 and the channel is not asked.
    if (!Has(vpRead)) return FReadValue = 0;
    // With the write bit, the last received value is echoed back unless the input channel
    // overrides it. For example, write 5, read 3 and no input give 5.
    int32_t candidate = Has(vpWrite) ? FWriteValue : FReadValue;
    if (Has(vpInput) && AReadInputChannel) {
        const int32_t r = AReadInputChannel(ASC_No, FNr);
        // A negative answer means that the channel holds no value.
        if (r >= 0) {
            if (FOwner) {
                char line[160];
                std::snprintf(line, sizeof line,
                              support::Tr("Input-Wert von Kanal %d/%d: %d").c_str(),
                              static_cast<int>(ASC_No), FNr, r);
                FOwner->DoLogMsg(lltDebug, line);
            }
            candidate = r;
        }
    }
    // The chosen value is stored and returned in one step.
    return FReadValue = candidate;
}

int32_t TMavoValue::SetWriteValue(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No) {
    // Without the write bit, the write value is cleared and the output channel is never called.
    if (!Has(vpWrite)) return FWriteValue = 0;
    if (Has(vpOutput) && ASetOutputChannel) ASetOutputChannel(ASC_No, FNr, FWriteValue);
    return FWriteValue;
}

TMavoValue* TMavoValueList::AddObj(int32_t ANr, const std::string& AName) {
    FItems.push_back(std::make_unique<TMavoValue>(this, ANr, AName));
    return FItems.back().get();
}

TMavoValue* TMavoValueList::GetMavoValue(int ix) const {
    return At(FItems, ix);
}

void TMavoValueList::SetMavoValue(int ix, std::unique_ptr<TMavoValue> AValue) {
    SetAt(FItems, ix, std::move(AValue));
}

int TMavoValueList::IndexByNr(int32_t ANr) const {
    // Duplicate numbers are possible, and only the first is found.
    return FirstIndex(FItems, [ANr](const TMavoValue& v) { return v.Nr() == ANr; });
}

TMavoValue* TMavoValueList::MavoValueByNr(int32_t ANr) const {
    return GetMavoValue(IndexByNr(ANr));
}

int TMavoValueList::IndexByName(const std::string& AName) const {
    return FirstIndex(FItems,
                      [&AName](const TMavoValue& v) { return support::SameText(v.Name(), AName); });
}

TMavoValue* TMavoValueList::MavoValueByName(const std::string& AName) const {
    return GetMavoValue(IndexByName(AName));
}

int32_t TMavoValueList::NrByName(const std::string& AName) const {
    const TMavoValue* v = MavoValueByName(AName);
    // -1 signals a name that is not in the list.
    return v ? v->Nr() : -1;
}

std::string TMavoValueList::NameByNr(int32_t ANr) const {
    const TMavoValue* v = MavoValueByNr(ANr);
    return v ? v->Name() : std::string();
}

void TMavoValueList::SetReadValues(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No) {
    for (auto& v : FItems)
        v->SetReadValue(AReadInputChannel, ASC_No);
}

void TMavoValueList::SetWriteValues(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No) {
    for (auto& v : FItems)
        v->SetWriteValue(ASetOutputChannel, ASC_No);
}

void TMavoValueList::DoLogMsg(TLogLevelType ALevel, const std::string& AText) const {
    // Without a hook the message is dropped. The destructor clears the hook, so nothing is logged
    // during teardown.
    if (FOnLogMsg) FOnLogMsg(ALevel, AText);
}
