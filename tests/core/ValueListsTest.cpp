// Value lists, sorted event lists and the server list of the core.
#include "core/PanelWish.h"
#include "core/VissimSC.h"
#include "core/VissimSCList.h"
#include "core/VissimZentrale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the fake input channel returns; the cases set it to -1 for a channel that holds no value,
// or to the value it holds.
int32_t gChannelAnswer = -1;
// Every call of the two fakes as text, in call order, shared across tests; tests that compare it
// clear it first.
std::vector<std::string> gCalls;

int32_t ReadInput(uint32_t sc, int32_t ch) {
    gCalls.push_back("in " + std::to_string(sc) + "/" + std::to_string(ch));
    return gChannelAnswer;
}
int32_t SetOutput(uint32_t sc, int32_t ch, int32_t value) {
    gCalls.push_back("out " + std::to_string(sc) + "/" + std::to_string(ch) + "=" +
                     std::to_string(value));
    return 1;
}

// Traced: with the server's 9 in the value, channel answer -1 leaves 9; 4 replaces it with 4; 0
// counts as a held value and gives 0; with no read function the channel is never asked and 9
// stays.
TEST(MavoValue, ReadValueFollowsTheServerUnlessTheInputChannelHoldsOne) {
    struct Case {
        int32_t channel;
        TSC_ReadInputChannel fn;
        int32_t expected;
    };
    const Case cases[] = {
        {-1, &ReadInput, 9}, {4, &ReadInput, 4}, {0, &ReadInput, 0}, {4, nullptr, 9}};
    for (const Case& c : cases) {
        TMavoValueList list;
        std::vector<std::string> log;
        list.SetOnLogMsg([&log](TLogLevelType l, const std::string& m) {
            log.push_back(std::to_string(l) + " " + m);
        });
        TMavoValue* v = list.AddObj(12, "AP12");
        v->SetValue(9); // received from the server
        gChannelAnswer = c.channel;
        EXPECT_EQ(v->SetReadValue(c.fn, 3), c.expected);
        EXPECT_EQ(v->Value(), c.expected);
        // Only a channel answer that replaces the server's value is logged, at level 5, naming
        // controller 3 and the value's number 12.
        if (c.fn && c.channel >= 0)
            EXPECT_EQ(log, (std::vector<std::string>{"5 Input-Wert von Kanal 3/12: " +
                                                     std::to_string(c.channel)}));
        else
            EXPECT_TRUE(log.empty());
    }
}

// The value is 7 throughout, yet SetReadValue answers 0 with vpRead alone, and both directions
// answer 0 with no property; with kAllValueProperties restored, a freshly set 5 survives
// CommitValue.
TEST(MavoValue, PropertiesSwitchDirectionsOff) {
    TMavoValueList list;
    TMavoValue* v = list.AddObj(1, "a");
    v->SetValue(7);
    v->SetValueProperties(1 << vpRead);
    EXPECT_EQ(v->SetReadValue(nullptr, 1), 0) << "without vpWrite the read value stays";
    v->SetValueProperties(0);
    EXPECT_EQ(v->SetReadValue(nullptr, 1), 0);
    EXPECT_EQ(v->SetWriteValue(nullptr, 1), 0);
    v->SetValueProperties(kAllValueProperties);
    v->SetValue(5);
    v->CommitValue();
    EXPECT_EQ(v->Value(), 5);
}

// Output follows insertion order, not number order: value 3 is written before value 1, each to
// controller 8. A null function is skipped, so the log keeps its two entries.
TEST(MavoValueList, WriteValuesGoToTheOutputChannelsInOrder) {
    TMavoValueList list;
    list.AddObj(3, "x")->SetValue(30);
    list.AddObj(1, "y")->SetValue(10);
    gCalls.clear();
    list.SetWriteValues(&SetOutput, 8);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"out 8/3=30", "out 8/1=10"}));
    list.SetWriteValues(nullptr, 8);
    EXPECT_EQ(gCalls.size(), 2u);
}

// Duplicates are kept and look-ups return the first match: both entries numbered 4 sit at 0 and 1,
// and the one at 1 still reports MavoIx 0. "k1" finds "K1", the non-ASCII "KÄSE" misses, and an
// empty name is found like any other. Misses give -1, an empty name or null.
TEST(MavoValueList, LookUpsFindTheFirstMatch) {
    TMavoValueList list;
    list.AddObj(4, "K1");
    list.AddObj(4, "Käse");
    list.AddObj(6, "");
    EXPECT_EQ(list.IndexByNr(4), 0);
    EXPECT_EQ(list.GetMavoValue(1)->MavoIx(), 0) << "a duplicate reports the first position";
    EXPECT_EQ(list.IndexByName("k1"), 0);
    EXPECT_EQ(list.IndexByName("KÄSE"), -1) << "only A-Z fold";
    EXPECT_EQ(list.IndexByName(""), 2);
    EXPECT_EQ(list.NrByName("missing"), -1);
    EXPECT_EQ(list.NameByNr(99), "");
    EXPECT_EQ(list.GetMavoValue(3), nullptr);
}

// The central's entries by their three numbers: the last entry of the same numbers, also after
// an entry is replaced or all are cleared.
TEST(StgTypeList, FindsTheLastEntryOfTheNumbers) {
    TStgTypeList list;
    TStgType* first = list.AddObj(1, 101, 0);
    TStgType* other = list.AddObj(1, 101, 1);
    EXPECT_EQ(list.FindStgType(1, 101, 0), first);
    EXPECT_EQ(list.FindStgType(1, 101, 1), other);
    EXPECT_EQ(list.FindStgType(2, 101, 0), nullptr);
    TStgType* again = list.AddObj(1, 101, 0);
    EXPECT_EQ(list.FindStgType(1, 101, 0), again);
    // Slot 2 held the later (1, 101, 0) entry; once it is replaced, the search falls back to the
    // first one, and the new (3, 7, 0) entry is found at slot 2.
    list.SetStgType(2, std::make_unique<TStgType>(&list, 3, 7, 0));
    EXPECT_EQ(list.FindStgType(1, 101, 0), first) << "the earlier entry is the last one now";
    EXPECT_EQ(list.FindStgType(3, 7, 0), list.GetStgType(2));
    list.Clear();
    EXPECT_EQ(list.FindStgType(1, 101, 1), nullptr);
}

// What a wish for all controllers can name: the first controller's numbers that every other
// one has too, controllers without any left out; without a display.
TEST(VissimSCList, SharedByAllIsWhatEveryControllerWithSuchElementsHas) {
    struct Case {
        const char* name;
        std::vector<std::vector<uint32_t>> programs;
        std::vector<uint32_t> shared;
    };
    // Traced: {1,2,3}, {}, {3,2,9} gives {2,3}, the empty controller skipped and the order taken
    // from the first; {}, {6,5}, {5,6} gives {6,5}, the first non-empty list setting the order.
    const Case cases[] = {
        {"common", {{1, 2, 3}, {2, 3, 4}}, {2, 3}},
        {"without programs does not count", {{1, 2, 3}, {}, {3, 2, 9}}, {2, 3}},
        {"the first with programs sets the order", {{}, {6, 5}, {5, 6}}, {6, 5}},
        {"none anywhere", {{}, {}}, {}},
        {"nothing in common", {{1}, {2}}, {}},
        {"one controller", {{4, 1}}, {4, 1}},
        {"no controller", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVissimSCList list;
        for (std::size_t i = 0; i < c.programs.size(); ++i) {
            TVissimSC* sc = list.AddObj(static_cast<uint32_t>(10 + i));
            for (uint32_t nr : c.programs[i])
                sc->SzpList().AddObj(nr, "SP");
        }
        // SharedByAll takes the list accessor as a member pointer, so the same intersection runs
        // over modification lists, where none were added and nothing is shared.
        EXPECT_EQ(list.SharedByAll(&TVissimSC::SzpList), c.shared);
        EXPECT_TRUE(list.SharedByAll(&TVissimSC::ModifList).empty());
    }
}

// The panel's wishes as the core applies them, without a window: the program by entry, for one
// controller (by name) or for all (by number), with or without a central; the other wishes
// unless the central decides.
TEST(PanelWish, TheProgramEntryAndTheOtherWishesReachTheController) {
    struct Case {
        const char* name;
        bool central;
        bool forAll;
        int entry;
        const char* text;
        bool centralDecides;
        uint8_t program; // the program wish afterwards (it starts at 9)
    };
    // The entry's meaning shifts with the central: without one, entry 0 is Off and the programs
    // follow (Morgen 1, Abend 2); with one, entry 0 is ZEVIN+ and Off moves to 1. The text is
    // matched, not the position: "Nacht" at entry 1 leaves 9. Wishing for all, the text "3" gives
    // program 3, and entry -1 changes nothing.
    const Case cases[] = {
        {"one controller: Off", false, false, 0, "Off", false, 0},
        {"one controller: by name", false, false, 2, "Abend", false, 7},
        {"one controller: an unknown name leaves the wish", false, false, 1, "Nacht", false, 9},
        {"with a central: ZEVIN+", true, false, 0, "ZEVIN+", true, 9},
        {"with a central: Off", true, false, 1, "Off", false, 0},
        {"with a central: by name", true, false, 3, "Abend", false, 7},
        {"all: the central", true, true, 0, "ZEVIN+", true, 9},
        {"all: Off", false, true, 1, "Off", false, 0},
        {"all: by number", false, true, 2, "3", false, 3},
        {"no entry", false, false, -1, "", false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVissimSCList list;
        TVissimSC* sc = list.AddObj(5);
        sc->SzpList().AddObj(3, "Morgen");
        sc->SzpList().AddObj(7, "Abend");
        sc->ModifList().AddObj(40, "Bus");
        // Modification 40 starts at 0 so that the panel's 2 shows whether it was applied.
        sc->WunschModifs()[40] = 0;
        if (c.central) {
            list.Zentrale().SetIsZentrale(true);
            // Only in the central cases is the controller linked to an entry of the central's
            // list, numbered (1, 5, 0).
            sc->SetStgType(list.Zentrale().Stgs().AddObj(1, 5, 0));
        }
        sc->SetWunschSignalProgramm(9);
        // Values no panel gives, to tell whether the panel's wishes were applied.
        sc->SetWunsch(wueEbene, weBT, 3);
        sc->SetWunsch(wueVAEinAus, weBT, 3);
        sc->SetWunsch(wueKoordinierung, weBT, 9);
        TPanelWish wish;
        wish.ForAll = c.forAll;
        wish.ProgramEntry = c.entry;
        wish.ProgramText = c.text;
        wish.LevelEntry = 1;
        wish.CoordinationEntry = 2;
        // Expected below: level entry 1 arrives as 5, coordination entry 2 as 3, and the fixed
        // flags {2, 1, 0} go to VA, IV and ÖPNV in that order.
        wish.Fixed = {2, 1, 0};
        wish.Modifications = {{40, 2}, {41, 1}}; // 41 is no modification of the controller
        ApplyPanelWish(*sc, wish);
        EXPECT_EQ(sc->IsZentraleWunsch(), c.centralDecides);
        EXPECT_EQ(sc->WunschSignalProgramm(), c.program);
        if (c.centralDecides) {
            // The central's wishes count: the panel's stay as they were.
            EXPECT_EQ(sc->Wunsch(wueEbene, weBT), 3);
            EXPECT_EQ(sc->Wunsch(wueVAEinAus, weBT), 3);
            EXPECT_EQ(sc->Wunsch(wueKoordinierung, weBT), 9);
            EXPECT_EQ(sc->WunschModifs().at(40), 0);
            continue;
        }
        // The node wish follows the program wish: 1 for any program but 0, 2 for program 0.
        EXPECT_EQ(sc->Wunsch(wueKnotenEinAus, weBT), c.program != 0 ? 1 : 2);
        EXPECT_EQ(sc->Wunsch(wueEbene, weBT), 5);
        EXPECT_EQ(sc->Wunsch(wueVAEinAus, weBT), 2);
        EXPECT_EQ(sc->Wunsch(wueIVEinAus, weBT), 1);
        EXPECT_EQ(sc->Wunsch(wueOepnvEinAus, weBT), 0);
        EXPECT_EQ(sc->Wunsch(wueKoordinierung, weBT), 3);
        EXPECT_EQ(sc->WunschModifs().at(40), 2);
        EXPECT_EQ(sc->WunschModifs().count(41), 0u);
    }
}

// Traced: 5, 3, 5, 1 with flags true, false, false, true sort to 1, 3, 5, 5; the false entries get
// a minus sign, the two 5s keep their insertion order, and "!" joins them. Values are rounded to
// whole numbers, so 14.6 gives 15 and 0.4 gives "-0". An empty list gives an empty text.
TEST(SortedList, AscendingWithStableEqualsAndSignedTexts) {
    TSortedList s;
    EXPECT_EQ(s.GetValue(), "");
    s.AddSorted(5, true);
    s.AddSorted(3, false);
    s.AddSorted(5, false);
    s.AddSorted(1, true);
    EXPECT_EQ(s.GetValue(), "1!-3!5!-5");
    s.Clear();
    s.AddSorted(14.6, true);
    s.AddSorted(0.4, false);
    EXPECT_EQ(s.GetValue(), "-0!15");
}

// Entries are keyed by address and port, the address compared without case: a controller server
// and a central on LocalHost:9081 share one ostStgZentrale entry, while a central alone on 9082 is
// ostZentrale until a controller server joins it. SetRunning with 1 marks running, -1 clears it;
// an unknown address changes nothing.
TEST(VELXServerValueList, RolesMergeAndAddressesCompareWithoutCase) {
    TVELXServerValueList list;
    list.AddNewStg("LocalHost", 9081);
    TVELXServerValue* z = list.AddNewZentrale("localhost", 9081);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(z->ServerTyp(), ostStgZentrale);
    TVELXServerValue* other = list.AddNewZentrale("localhost", 9082);
    EXPECT_EQ(other->ServerTyp(), ostZentrale);
    EXPECT_EQ(list.AddNewStg("localhost", 9082)->ServerTyp(), ostStgZentrale);
    EXPECT_FALSE(list.IsRunning("localhost", 9081));
    list.SetRunning("LOCALHOST", 9081, 1);
    EXPECT_TRUE(list.IsRunning("localhost", 9081));
    list.SetRunning("localhost", 9081, -1);
    EXPECT_FALSE(list.IsRunning("localhost", 9081));
    list.SetRunning("elsewhere", 1, 1); // no match: nothing happens
    EXPECT_TRUE(list.IsNewVELXServerValue("elsewhere", 1));
    EXPECT_EQ(list.GetIxByIPPort("localhost", 9082), 1);
}

} // namespace
