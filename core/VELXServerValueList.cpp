/*
 * Keeps one entry per server address, an IP together with a port, and the role in which that
 * address is known: controller, central or both. AddNewStg and AddNewZentrale add an address or
 * widen the role of an existing one, so adding the same address twice never makes a second entry.
 * Lookups compare the port exactly and the IP with support::SameText, and the first match wins.
 * Index access answers null outside the list.
 */
#include "VELXServerValueList.h"

#include "core/OwnedList.h"
#include "support/StringUtils.h"

using core_detail::At;
using core_detail::FirstIndex;
using core_detail::SetAt;

TVELXServerValue* TVELXServerValueList::AddObj(const std::string& AServerIP, int32_t AServerPort) {
    FItems.push_back(std::make_unique<TVELXServerValue>(this, AServerIP, AServerPort));
    return FItems.back().get();
}

TVELXServerValue* TVELXServerValueList::AddNewStg(const std::string& AServerIP,
                                                  int32_t AServerPort) {
    TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    // A new entry keeps the type its constructor gives it. An existing central is raised to both
    // roles.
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
    // An address is new exactly when no entry matches its IP and port.
    return GetIxByIPPort(AServerIP, AServerPort) < 0;
}

bool TVELXServerValueList::IsRunning(const std::string& AServerIP, int32_t AServerPort) const {
    const TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort);
    // An unknown address counts as not running.
    return v && v->IsRunning();
}

void TVELXServerValueList::SetRunning(const std::string& AServerIP, int32_t AServerPort,
                                      int32_t ARunCode) {
    // A run code for an unknown address is ignored.
    if (TVELXServerValue* v = GetVELXServerValueByIPPort(AServerIP, AServerPort))
        v->SetRunCode(ARunCode);
}

TVELXServerValue* TVELXServerValueList::GetVELXServerValue(int ix) const {
    return At(FItems, ix);
}

void TVELXServerValueList::SetVELXServerValue(int ix, std::unique_ptr<TVELXServerValue> AValue) {
    // Outside the list nothing changes. Inside it, the replaced entry is destroyed with its
    // unique_ptr.
    SetAt(FItems, ix, std::move(AValue));
}
