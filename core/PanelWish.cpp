/*
 * Turns the panel's wish into a controller's wish settings. ApplyProgram first chooses between the
 * central's decision and a program, reading the program box differently for all controllers, for a
 * controller with a central, and for one without. ApplyPanelWish then sets on/off, level, the
 * fixed switches, known modifications and coordination as panel wishes (weBT), but only while the
 * central's wish is not set.
 */
#include "PanelWish.h"

#include "core/VissimSC.h"
#include "support/StringUtils.h"

#include <iterator>

namespace {

void WishProgramByName(TVissimSC& ASC, const std::string& AName) {
    // A name the controller does not know (-1) leaves the program wish unchanged.
    const int32_t nr = ASC.SzpList().NrByName(AName);
    if (nr >= 0) ASC.SetWunschSignalProgramm(static_cast<uint8_t>(nr));
}

void ApplyProgram(TVissimSC& ASC, const TPanelWish& AWish) {
    const int p = AWish.ProgramEntry;
    // Entry -1 means nothing is chosen, and the program and central wishes stay untouched.
    if (p < 0) return;
    if (AWish.ForAll) {
        if (p == 0) {
            ASC.SetIsZentraleWunsch(true);
            return;
        }
        ASC.SetIsZentraleWunsch(false);
        if (p == 1) {
            ASC.SetWunschSignalProgramm(0);
        } else if (ASC.SzpList().Count() > 0) {
            const auto nr = support::ParseInt64(AWish.ProgramText);
            if (nr && *nr >= 0 && *nr <= 0xFFFFFFFFLL)
                ASC.SetWunschSignalProgramm(static_cast<uint8_t>(*nr));
        }
    } else if (ASC.HasZentrale()) {
        if (p == 0) {
            ASC.SetIsZentraleWunsch(true);
            return;
        }
        ASC.SetIsZentraleWunsch(false);
        if (p == 1)
            ASC.SetWunschSignalProgramm(0);
        else
            WishProgramByName(ASC, AWish.ProgramText);
    } else if (p == 0) {
        ASC.SetWunschSignalProgramm(0);
    } else {
        WishProgramByName(ASC, AWish.ProgramText);
    }
}

} // namespace

void ApplyPanelWish(TVissimSC& ASC, const TPanelWish& AWish) {
    ApplyProgram(ASC, AWish);
    // While the central decides, the panel's other wishes stay as they are.
    if (ASC.IsZentraleWunsch()) return;
    // On/off follows the program: program 0 gives wish 2, and any other program gives 1.
    ASC.SetWunsch(wueKnotenEinAus, weBT, ASC.WunschSignalProgramm() != 0 ? 1 : 2);
    ASC.SetWunsch(wueEbene, weBT, AWish.LevelEntry == 0 ? 1 : 5);
    const TWuensche fixed[] = {wueVAEinAus, wueIVEinAus, wueOepnvEinAus};
    // Only as many switches are set as both lists hold. For example, Fixed with two entries sets
    // VA and IV and leaves ÖV alone.
    for (std::size_t i = 0; i < std::size(fixed) && i < AWish.Fixed.size(); ++i)
        ASC.SetWunsch(fixed[i], weBT, AWish.Fixed[i]);
    std::map<int32_t, uint8_t>& modifs = ASC.WunschModifs();
    for (const auto& [nr, wish] : AWish.Modifications)
        if (const auto entry = modifs.find(nr); entry != modifs.end()) entry->second = wish;
    // Coordination entry 0 becomes wish 1.
    if (AWish.CoordinationEntry >= 0)
        ASC.SetWunsch(wueKoordinierung, weBT, static_cast<uint8_t>(AWish.CoordinationEntry + 1));
}
