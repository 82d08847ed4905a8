// Signal group lists as the tests build, read and compare them; no windows needed.
#pragma once

#include "config_gui/SignalGroup.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace dlgtest {

// A group as a test describes it: current and original number, and whether it is new.
struct G {
    uint32_t nr;
    uint32_t orig;
    bool isNew = false;
};

// Builds a list of groups with exactly these numbers and flags.
inline void Fill(TSignalGroupList& AList, const std::vector<G>& AGroups) {
    for (const G& g : AGroups) {
        TSignalGroup* group = AList.Add(std::make_unique<TSignalGroup>(&AList, g.orig, g.isNew));
        group->SetEditModus(true);
        group->SetNr(g.nr);
        group->SetEditModus(false);
    }
}

inline std::vector<uint32_t> Numbers(const TSignalGroupList& AList) {
    std::vector<uint32_t> numbers;
    for (int i = 0; i < AList.Count(); ++i)
        numbers.push_back(AList.GetSignalGroup(i)->Nr());
    return numbers;
}

// Everything a signal group is made of, for comparing lists.
using GroupState = std::tuple<uint32_t, uint32_t, bool, bool, std::string, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t>;

inline std::vector<GroupState> Snapshot(const TSignalGroupList& AList) {
    std::vector<GroupState> state;
    for (int i = 0; i < AList.Count(); ++i) {
        const TSignalGroup& g = *AList.GetSignalGroup(i);
        state.emplace_back(g.Nr(), g.OrigNr(), g.IsNew(), g.EditModus(), g.Name(), g.Amber(),
                           g.RedAmber(), g.MinRed(), g.Green(), g.MinGreen(), g.RedClearance());
    }
    return state;
}

} // namespace dlgtest
