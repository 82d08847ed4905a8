#include "VissimSC.h"

#include "support/StringUtils.h"
#include "support/Translate.h"

#include <cstdio>

namespace {

template <class List, class Pred> int FirstIndex(const List& items, Pred pred) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] && pred(*items[i])) return static_cast<int>(i);
    return -1;
}

template <class Item> Item* At(const std::vector<std::unique_ptr<Item>>& items, int ix) {
    return ix < 0 || ix >= static_cast<int>(items.size())
               ? nullptr
               : items[static_cast<std::size_t>(ix)].get();
}

template <class Item>
void SetAt(std::vector<std::unique_ptr<Item>>& items, int ix, std::unique_ptr<Item> value) {
    if (ix >= 0 && ix < static_cast<int>(items.size()))
        items[static_cast<std::size_t>(ix)] = std::move(value);
}

} // namespace

// ---- TMavoValue / TMavoValueList -------------------------------------------------------------

TMavoValue::TMavoValue(TMavoValueList* AOwner, int32_t ANr, std::string AName)
    : FOwner(AOwner), FNr(ANr), FName(std::move(AName)) {}

int TMavoValue::MavoIx() const {
    return FOwner ? FOwner->IndexByNr(FNr) : -1;
}

int32_t TMavoValue::SetReadValue(TSC_ReadInputChannel AReadInputChannel, uint32_t ASC_No) {
    if (!Has(vpRead)) return FReadValue = 0;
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
    return FReadValue = candidate;
}

int32_t TMavoValue::SetWriteValue(TSC_SetOutputChannel ASetOutputChannel, uint32_t ASC_No) {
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
    if (FOnLogMsg) FOnLogMsg(ALevel, AText);
}

// ---- TSortedList ------------------------------------------------------------------------------

std::string TSortedListElement::ValueStr() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, FPositiv ? "%.0f" : "-%.0f", FValue);
    return buf;
}

const TSortedListElement& TSortedList::AddSorted(double AValue, bool APositiv) {
    std::size_t pos = FItems.size();
    while (pos > 0 && FItems[pos - 1].Value() > AValue)
        --pos;
    return *FItems.emplace(FItems.begin() + static_cast<std::ptrdiff_t>(pos), AValue, APositiv);
}

const TSortedListElement* TSortedList::GetElement(int ix) const {
    return ix < 0 || ix >= Count() ? nullptr : &FItems[static_cast<std::size_t>(ix)];
}

std::string TSortedList::GetValue() const {
    std::string s;
    for (const auto& e : FItems) {
        if (!s.empty()) s += '!';
        s += e.ValueStr();
    }
    return s;
}

// ---- TVELXServerValueList ---------------------------------------------------------------------

TVELXServerValue* TVELXServerValueList::AddObj(const std::string& AServerIP, int32_t AServerPort) {
    FItems.push_back(std::make_unique<TVELXServerValue>(this, AServerIP, AServerPort));
    return FItems.back().get();
}

TVELXServerValue* TVELXServerValueList::AddNewStg(const std::string& AServerIP,
                                                  int32_t AServerPort) {
    TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    if (!v) return AddObj(AServerIP, AServerPort);
    if (v->ServerTyp() == ostZentrale) v->SetServerTyp(ostStgZentrale);
    return v;
}

TVELXServerValue* TVELXServerValueList::AddNewZentrale(const std::string& AServerIP,
                                                       int32_t AServerPort) {
    TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    if (!v) {
        v = AddObj(AServerIP, AServerPort);
        v->SetServerTyp(ostZentrale);
    } else if (v->ServerTyp() == ostStg) {
        v->SetServerTyp(ostStgZentrale);
    }
    return v;
}

int TVELXServerValueList::GetIxByIPPort(const std::string& AServerIP, int32_t AServerPort) const {
    return FirstIndex(FItems, [&](const TVELXServerValue& v) {
        return v.VELXServerPort() == AServerPort && support::SameText(v.VELXServerIP(), AServerIP);
    });
}

TVELXServerValue* TVELXServerValueList::GetVELXServerValueByIPPort(const std::string& AServerIP,
                                                                   int32_t AServerPort) const {
    return At(FItems, GetIxByIPPort(AServerIP, AServerPort));
}

bool TVELXServerValueList::IsNewVELXServerValue(const std::string& AServerIP,
                                                int32_t AServerPort) const {
    return GetIxByIPPort(AServerIP, AServerPort) < 0;
}

bool TVELXServerValueList::IsRunning(const std::string& AServerIP, int32_t AServerPort) const {
    const TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    return v && v->IsRunning();
}

void TVELXServerValueList::SetRunning(const std::string& AServerIP, int32_t AServerPort,
                                      int32_t ARunCode) {
    if (TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort))
        v->SetRunCode(ARunCode);
}

TVELXServerValue* TVELXServerValueList::GetVELXServerValue(int ix) const {
    return At(FItems, ix);
}

void TVELXServerValueList::SetVELXServerValue(int ix, std::unique_ptr<TVELXServerValue> AValue) {
    SetAt(FItems, ix, std::move(AValue));
}
