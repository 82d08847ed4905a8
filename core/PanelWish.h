// What the operator panel asks of a controller when its wishes are applied ("Anwenden"), without
// the window: the panel reads its controls into a TPanelWish, the core applies it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TVissimSC;

struct TPanelWish {
    // The wish is for all controllers ("Alle"): the program entries are numbers every controller
    // has; else they are the shown controller's program names.
    bool ForAll = false;
    // The program box: its entry (-1: none) and that entry's text. The first entry is "ZEVIN+"
    // where a central decides ("-" for all controllers without one), the next "Off".
    int ProgramEntry = -1;
    std::string ProgramText;
    int LevelEntry = 0;         // 0: level 1, else level 5
    int CoordinationEntry = -1; // -1: none; else the wish is the entry + 1
    std::vector<uint8_t> Fixed; // VA, IV and ÖV, as far as given: 0 no wish, 1 off, 2 on
    std::vector<std::pair<int32_t, uint8_t>> Modifications; // number, wish as for Fixed
};

// Applies the panel's wish to the controller: the program (or the central's decision), and,
// unless the central decides, the level, switches, modifications the controller has, and
// coordination.
void ApplyPanelWish(TVissimSC& ASC, const TPanelWish& AWish);
