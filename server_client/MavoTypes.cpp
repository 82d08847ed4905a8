/*
 * Keeps an owning list of numbered, named elements, each holding a plain pointer back to the list
 * that made it so it can ask for its own position. Index accessors ignore an index out of range.
 * Look-ups by number or name scan from the front and skip empty slots, so with duplicate numbers
 * or names the later entries are never found.
 */
#include "MavoTypes.h"

#include "support/StringUtils.h"

TMavoElement::TMavoElement(TMavoElementList* AOwner, uint32_t ANr, std::string AName)
    : FOwner(AOwner), FNr(ANr), FName(std::move(AName)) {}

int TMavoElement::MavoIx() const {
    return FOwner ? FOwner->IndexByNr(FNr) : -1;
}

TMavoElement* TMavoElementList::AddObj(uint32_t ANr, const std::string& AName) {
    FItems.push_back(std::make_unique<TMavoElement>(this, ANr, AName));
    return FItems.back().get();
}

TMavoElement* TMavoElementList::GetMavoElement(int ix) const {
    if (ix < 0 || ix >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(ix)].get();
}

// An index out of range leaves the list unchanged and Value is destroyed on return; otherwise the
// element held there is destroyed. A null Value leaves an empty slot, which the look-ups step
// over.
void TMavoElementList::SetMavoElement(int ix, std::unique_ptr<TMavoElement> Value) {
    if (ix < 0 || ix >= Count()) return;
    FItems[static_cast<std::size_t>(ix)] = std::move(Value);
}

void TMavoElementList::Delete(int ix) {
    if (ix < 0 || ix >= Count()) return;
    FItems.erase(FItems.begin() + ix);
}

int TMavoElementList::IndexByNr(uint32_t ANr) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)] && FItems[static_cast<std::size_t>(i)]->Nr() == ANr)
            return i;
    return -1;
}

TMavoElement* TMavoElementList::MavoElementByNr(uint32_t ANr) const {
    return GetMavoElement(IndexByNr(ANr));
}

int TMavoElementList::IndexByName(const std::string& AName) const {
    for (int i = 0; i < Count(); ++i) {
        const TMavoElement* e = FItems[static_cast<std::size_t>(i)].get();
        if (e && support::SameText(e->Name(), AName)) return i;
    }
    return -1;
}

TMavoElement* TMavoElementList::MavoElementByName(const std::string& AName) const {
    return GetMavoElement(IndexByName(AName));
}

// The unsigned number is cast to int32_t, so 4294967295 comes back as -1, the same as no match.
int32_t TMavoElementList::NrByName(const std::string& AName) const {
    const TMavoElement* e = MavoElementByName(AName);
    return e ? static_cast<int32_t>(e->Nr()) : -1;
}

std::string TMavoElementList::NameByNr(uint32_t ANr) const {
    const TMavoElement* e = MavoElementByNr(ANr);
    return e ? e->Name() : std::string();
}
