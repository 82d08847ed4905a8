// The signal groups of one controller as the simulator and the signal group dialog see them:
// their current and original numbers, names and times.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TSignalGroupList;

class TSignalGroup {
  public:
    // Default times of a new group, in field order: amber, red-amber, minimum red, green,
    // minimum green, red clearance.
    static constexpr uint32_t kDefaultAmber = 3;
    static constexpr uint32_t kDefaultRedAmber = 0;
    static constexpr uint32_t kDefaultMinRed = 0;
    static constexpr uint32_t kDefaultGreen = 0;
    static constexpr uint32_t kDefaultMinGreen = 5;
    static constexpr uint32_t kDefaultRedClearance = 2;
    // The simulator holds signal group numbers as signed 32-bit numbers above 0.
    static constexpr uint32_t kMaxSG_No = 2147483647;

    // The number when the simulator can hold it; std::out_of_range naming it otherwise.
    static uint32_t CheckedSG_No(int64_t AValue);

    TSignalGroup(TSignalGroupList* AOwner, uint32_t ASG_No, bool AIsNew);

    // Copies flags, marks, numbers, name and times; not the owner.
    void Assign(const TSignalGroup* ASource);
    // The number the simulator knows becomes the current one again.
    void Revert() { FNr = FOrigNr; }
    // The current number becomes the one the simulator knows.
    void Commit() { FOrigNr = FNr; }
    // Empty name and default times; numbers and flags stay.
    void SetDefault();

    TSignalGroupList* Owner() const { return FOwner; }
    bool IsNew() const { return FIsNew; }
    bool EditModus() const { return FEditable; }
    void SetEditModus(bool AValue) { FEditable = AValue; }
    uint32_t Nr() const { return FNr; }
    // In edit mode the original number stays; otherwise it follows.
    void SetNr(uint32_t AValue);
    uint32_t OrigNr() const { return FOrigNr; }
    // Its renumbering was reported to the simulator in the current read-back.
    bool Reported() const { return FReported; }
    void SetReported(bool AValue) { FReported = AValue; }
    // The simulator announced the group: it exists there from now on, under its current number
    // if it was new.
    void SetAnnounced();
    const std::string& Name() const { return FName; }
    void SetName(std::string AValue) { FName = std::move(AValue); }
    uint32_t Amber() const { return FAmber; }
    void SetAmber(uint32_t AValue) { FAmber = AValue; }
    uint32_t RedAmber() const { return FRedAmber; }
    void SetRedAmber(uint32_t AValue) { FRedAmber = AValue; }
    uint32_t MinRed() const { return FMinRed; }
    void SetMinRed(uint32_t AValue) { FMinRed = AValue; }
    uint32_t Green() const { return FGreen; }
    void SetGreen(uint32_t AValue) { FGreen = AValue; }
    uint32_t MinGreen() const { return FMinGreen; }
    void SetMinGreen(uint32_t AValue) { FMinGreen = AValue; }
    uint32_t RedClearance() const { return FRedClearance; }
    void SetRedClearance(uint32_t AValue) { FRedClearance = AValue; }

  private:
    TSignalGroupList* FOwner;
    bool FIsNew;
    bool FEditable = false;
    bool FReported = false;
    uint32_t FNr;
    uint32_t FOrigNr;
    std::string FName;
    uint32_t FAmber = kDefaultAmber;
    uint32_t FRedAmber = kDefaultRedAmber;
    uint32_t FMinRed = kDefaultMinRed;
    uint32_t FGreen = kDefaultGreen;
    uint32_t FMinGreen = kDefaultMinGreen;
    uint32_t FRedClearance = kDefaultRedClearance;
};

// Owns its groups. Positions outside the list read as no group; writing one is ignored.
class TSignalGroupList {
  public:
    TSignalGroupList() = default;
    TSignalGroupList(const TSignalGroupList&) = delete;
    TSignalGroupList& operator=(const TSignalGroupList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TSignalGroup* GetSignalGroup(int AIx) const;
    void SetSignalGroup(int AIx, std::unique_ptr<TSignalGroup> AValue);
    // Appends a group made elsewhere (the list takes it over and becomes its owner).
    TSignalGroup* Add(std::unique_ptr<TSignalGroup> AGroup);
    // Places a group at a position (the end for a position past it).
    TSignalGroup* Insert(int AIx, std::unique_ptr<TSignalGroup> AGroup);
    void Delete(int AIx);
    // Moves the group at ACurIndex to ANewIndex; nothing when either lies outside the list.
    void Move(int ACurIndex, int ANewIndex);
    void Clear() { FItems.clear(); }

    // Becomes a copy of the source: one group per source number, a later source group with a
    // number seen before overwriting the earlier copy. The numbers the simulator knows stay.
    void Assign(const TSignalGroupList* ASource);
    // The largest current or original number; 0 for an empty list.
    uint32_t GetMaxSG_No() const;
    uint32_t GetNewSGCount() const;
    // For a number other than 0 the group with that current number, else a new old group
    // appended; for 0 a new group numbered one above GetMaxSG_No, appended. A number the
    // simulator cannot hold throws std::out_of_range.
    TSignalGroup* AddObj(uint32_t ASG_No);
    // False when AddObj(0) would need a number the simulator cannot hold.
    bool HasFreeSG_No() const { return GetMaxSG_No() < TSignalGroup::kMaxSG_No; }

    // The simulator's side of the groups. It announces each group it has (a number other than
    // 0), may open a dialog, and then asks for each of its numbers what became of that group.
    TSignalGroup* Announce(uint32_t ASG_No);
    // A dialog opens: the original numbers of the old groups are the ones the simulator knows,
    // and no renumbering is reported yet.
    void BeginExchange();
    // The current number of the group the simulator knows by AOrigSG_No, 0 when it is gone. A
    // renumbered group is committed and answers once for its old number; a number the
    // simulator did not know yet finds the group that took it in this read-back.
    uint32_t ReportSG_No(uint32_t AOrigSG_No);

    int IndexBySG_No(uint32_t ASG_No) const;
    TSignalGroup* SignalGroupBySG_No(uint32_t ASG_No) const;
    int IndexByOrigSG_No(uint32_t AOrigSG_No, bool AOnlyOldSG) const;
    TSignalGroup* SignalGroupByOrigSG_No(uint32_t AOrigSG_No, bool AOnlyOldSG) const;
    // The new group at this position when only new groups are counted, in list order.
    TSignalGroup* NewSignalGroupByIx(int AIx) const;
    // False when some group has the new number and an original number other than AOrigSG_No.
    bool CheckSG_No(uint32_t AOrigSG_No, uint32_t ANewSG_No) const;
    // Position of the group object, -1 when it is not in the list.
    int IndexOf(const TSignalGroup* AGroup) const;

  private:
    std::vector<std::unique_ptr<TSignalGroup>> FItems;
    // The numbers the simulator had when the exchange began, and those it announced since.
    std::set<uint32_t> FKnownSG_Nos;
};
