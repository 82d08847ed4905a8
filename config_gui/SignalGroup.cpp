/*
 * Keeps one controller's signal groups, each with a current number and an original number, the
 * number the simulator knows it by. The list owns its groups and finds them by position, current
 * number or original number. A read-back runs in a fixed order: BeginExchange takes the old
 * groups' original numbers as known, Announce adds or marks each group the simulator names, and
 * ReportSG_No then answers, for each number the simulator asks about, the group's current number
 * or 0. AddObj(0) numbers a new group one above every current and original number in the list, so
 * it never reuses a number the simulator still holds.
 */
#include "SignalGroup.h"

#include <algorithm>
#include <stdexcept>
#include <string>

// ---- TSignalGroup ------------------------------------------------------------------------------

uint32_t TSignalGroup::CheckedSG_No(int64_t AValue) {
    // Taking int64_t lets callers pass one above the largest number without wrapping:
    // GetMaxSG_No() of 2147483647 plus 1 gives 2147483648, which throws here instead of turning
    // into 0 or a negative number.
    if (AValue < 1 || AValue > kMaxSG_No)
        throw std::out_of_range("signal group number " + std::to_string(AValue) +
                                " is out of range (1 to " + std::to_string(kMaxSG_No) + ")");
    return static_cast<uint32_t>(AValue);
}

// Both numbers start equal, so a fresh group never looks renumbered; AIsNew marks a group the
// simulator has not announced yet.
TSignalGroup::TSignalGroup(TSignalGroupList* AOwner, uint32_t ASG_No, bool AIsNew)
    : FOwner(AOwner), FIsNew(AIsNew), FNr(ASG_No), FOrigNr(ASG_No) {}

// A null or self source changes nothing; FOwner is kept, so a group copied from another list stays
// with the list that holds it.
void TSignalGroup::Assign(const TSignalGroup* ASource) {
    if (!ASource || ASource == this) return;
    FIsNew = ASource->FIsNew;
    FEditable = ASource->FEditable;
    FReported = ASource->FReported;
    FNr = ASource->FNr;
    FOrigNr = ASource->FOrigNr;
    FName = ASource->FName;
    FAmber = ASource->FAmber;
    FRedAmber = ASource->FRedAmber;
    FMinRed = ASource->FMinRed;
    FGreen = ASource->FGreen;
    FMinGreen = ASource->FMinGreen;
    FRedClearance = ASource->FRedClearance;
}

void TSignalGroup::SetDefault() {
    FName.clear();
    FAmber = kDefaultAmber;
    FRedAmber = kDefaultRedAmber;
    FMinRed = kDefaultMinRed;
    FGreen = kDefaultGreen;
    FMinGreen = kDefaultMinGreen;
    FRedClearance = kDefaultRedClearance;
}

// Only a new group takes its current number as the original one; an old group keeps its original
// number, so a renumbering made in the dialog can still be answered for the old number.
void TSignalGroup::SetAnnounced() {
    if (FIsNew) FOrigNr = FNr;
    FIsNew = false;
    FReported = false;
}

// In edit mode the original number is left behind, which is what ReportSG_No detects: group 4 set
// to 7 in edit mode has Nr 7 and OrigNr 4; outside edit mode both become 7 and no renumbering
// shows.
void TSignalGroup::SetNr(uint32_t AValue) {
    if (!FEditable) FOrigNr = AValue;
    FNr = AValue;
}

// ---- TSignalGroupList --------------------------------------------------------------------------

TSignalGroup* TSignalGroupList::GetSignalGroup(int AIx) const {
    // The -1 of the index lookups comes through here as nullptr.
    if (AIx < 0 || AIx >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(AIx)].get();
}

void TSignalGroupList::SetSignalGroup(int AIx, std::unique_ptr<TSignalGroup> AValue) {
    // A null group is refused, so no slot is ever left empty; the group it replaces is destroyed.
    if (AIx < 0 || AIx >= Count() || !AValue) return;
    FItems[static_cast<std::size_t>(AIx)] = std::move(AValue);
}

TSignalGroup* TSignalGroupList::Add(std::unique_ptr<TSignalGroup> AGroup) {
    return Insert(Count(), std::move(AGroup));
}

// With 3 groups, AIx 10 becomes 3 (appended) and -2 becomes 0; the pointer is taken before the
// move empties AGroup.
TSignalGroup* TSignalGroupList::Insert(int AIx, std::unique_ptr<TSignalGroup> AGroup) {
    if (!AGroup) return nullptr;
    const int ix = std::clamp(AIx, 0, Count());
    TSignalGroup* group = AGroup.get();
    FItems.insert(FItems.begin() + ix, std::move(AGroup));
    return group;
}

void TSignalGroupList::Delete(int AIx) {
    if (AIx < 0 || AIx >= Count()) return;
    FItems.erase(FItems.begin() + AIx);
}

// ANewIndex counts after the removal: [A,B,C] with Move(0,2) gives [B,C,A].
void TSignalGroupList::Move(int ACurIndex, int ANewIndex) {
    if (ACurIndex < 0 || ACurIndex >= Count() || ANewIndex < 0 || ANewIndex >= Count()) return;
    std::unique_ptr<TSignalGroup> group = std::move(FItems[static_cast<std::size_t>(ACurIndex)]);
    FItems.erase(FItems.begin() + ACurIndex);
    FItems.insert(FItems.begin() + ANewIndex, std::move(group));
}

// The list is cleared first; a source number AddObj refuses throws with the groups copied so far
// already in place.
void TSignalGroupList::Assign(const TSignalGroupList* ASource) {
    if (!ASource || ASource == this) return;
    Clear();
    for (const auto& source : ASource->FItems)
        AddObj(source->Nr())->Assign(source.get());
}

// Original numbers count too: groups with Nr 2/OrigNr 5 and Nr 3/OrigNr 3 give 5, so AddObj(0)
// picks 6, not 4.
uint32_t TSignalGroupList::GetMaxSG_No() const {
    uint32_t result = 0;
    for (const auto& group : FItems)
        result = std::max({result, group->Nr(), group->OrigNr()});
    return result;
}

uint32_t TSignalGroupList::GetNewSGCount() const {
    return static_cast<uint32_t>(
        std::count_if(FItems.begin(), FItems.end(), [](const auto& g) { return g->IsNew(); }));
}

TSignalGroup* TSignalGroupList::AddObj(uint32_t ASG_No) {
    if (ASG_No == 0) {
        // The sum is formed in int64_t, so a list already at kMaxSG_No throws instead of wrapping
        // to 0.
        const uint32_t next = TSignalGroup::CheckedSG_No(int64_t{GetMaxSG_No()} + 1);
        return Add(std::make_unique<TSignalGroup>(this, next, true));
    }
    // A given number is one the caller already has, so the group made for it is old (IsNew false),
    // and a number already present returns that group instead of a duplicate.
    TSignalGroup::CheckedSG_No(ASG_No);
    if (TSignalGroup* group = SignalGroupBySG_No(ASG_No)) return group;
    return Add(std::make_unique<TSignalGroup>(this, ASG_No, false));
}

TSignalGroup* TSignalGroupList::Announce(uint32_t ASG_No) {
    // Checked first so that 0 throws here instead of reaching AddObj and creating a new group.
    TSignalGroup* group = AddObj(TSignalGroup::CheckedSG_No(ASG_No));
    group->SetAnnounced();
    FKnownSG_Nos.insert(ASG_No);
    return group;
}

void TSignalGroupList::BeginExchange() {
    FKnownSG_Nos.clear();
    for (const auto& group : FItems) {
        group->SetReported(false);
        // New groups are left out because the simulator does not know their numbers yet.
        if (!group->IsNew()) FKnownSG_Nos.insert(group->OrigNr());
    }
}

uint32_t TSignalGroupList::ReportSG_No(uint32_t AOrigSG_No) {
    // A group answered once has the new number as its original one; it must not stand in for
    // another group the simulator still asks about under that number (a chain, a swap, a
    // number freed by a deletion).
    for (const auto& group : FItems) {
        // A group kept under its number (Nr equals OrigNr) answers without being committed or
        // marked; a renumbered one is committed and marked, so its new original number cannot
        // answer again in this read-back.
        if (group->IsNew() || group->Reported() || group->OrigNr() != AOrigSG_No) continue;
        if (group->Nr() != AOrigSG_No) {
            group->Commit();
            group->SetReported(true);
        }
        return group->Nr();
    }
    // Group 4 renumbered to 7: ReportSG_No(4) commits it and returns 7. A later ReportSG_No(7)
    // skips it as reported; if 7 was known at the start (its own group deleted) the answer is 0,
    // otherwise the lookup below finds the group that took 7.
    if (FKnownSG_Nos.contains(AOrigSG_No)) return 0;
    const TSignalGroup* taken = SignalGroupByOrigSG_No(AOrigSG_No, true);
    return taken ? taken->Nr() : 0;
}

int TSignalGroupList::IndexBySG_No(uint32_t ASG_No) const {
    // The first group with that current number, -1 when none has it.
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)]->Nr() == ASG_No) return i;
    return -1;
}

TSignalGroup* TSignalGroupList::SignalGroupBySG_No(uint32_t ASG_No) const {
    return GetSignalGroup(IndexBySG_No(ASG_No));
}

int TSignalGroupList::IndexByOrigSG_No(uint32_t AOrigSG_No, bool AOnlyOldSG) const {
    for (int i = 0; i < Count(); ++i) {
        const TSignalGroup& group = *FItems[static_cast<std::size_t>(i)];
        // AOnlyOldSG skips new groups, whose original number the simulator has never seen.
        if (AOnlyOldSG && group.IsNew()) continue;
        if (group.OrigNr() == AOrigSG_No) return i;
    }
    return -1;
}

TSignalGroup* TSignalGroupList::SignalGroupByOrigSG_No(uint32_t AOrigSG_No, bool AOnlyOldSG) const {
    return GetSignalGroup(IndexByOrigSG_No(AOrigSG_No, AOnlyOldSG));
}

// For [old, new A, old, new B], AIx 1 gives B; a negative or too large AIx gives nullptr.
TSignalGroup* TSignalGroupList::NewSignalGroupByIx(int AIx) const {
    if (AIx < 0) return nullptr;
    int seen = 0;
    for (const auto& group : FItems) {
        if (!group->IsNew()) continue;
        if (seen == AIx) return group.get();
        ++seen;
    }
    return nullptr;
}

bool TSignalGroupList::CheckSG_No(uint32_t AOrigSG_No, uint32_t ANewSG_No) const {
    // A group may keep its own number: CheckSG_No(4, 7) is true unless another group with an
    // original number other than 4 already has current number 7.
    return std::none_of(FItems.begin(), FItems.end(), [&](const auto& g) {
        return g->Nr() == ANewSG_No && g->OrigNr() != AOrigSG_No;
    });
}

// Matches by object identity, not by number.
int TSignalGroupList::IndexOf(const TSignalGroup* AGroup) const {
    for (int i = 0; i < Count(); ++i)
        if (FItems[static_cast<std::size_t>(i)].get() == AGroup) return i;
    return -1;
}
