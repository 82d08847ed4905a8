/*
 * Builds the state the harnesses share. List makes one controller list on first use, with errors
 * not shown and two simulator callbacks registered under the numbers 302 and 206 that only return
 * 1. FreshController empties that list and builds controller 1 anew for each input.
 */
#include "FuzzSupport.h"

#include "core/VissimSC.h"

#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

int32_t SetState(uint32_t, uint32_t, int32_t, int32_t) {
    return 1;
}
int32_t WriteRecord(uint32_t, int32_t, int32_t, int32_t) {
    return 1;
}

} // namespace

std::string Text(const uint8_t* AData, std::size_t ASize) {
    return std::string(reinterpret_cast<const char*>(AData), ASize);
}

TVissimSCList& List() {
    static TVissimSCList& list = []() -> TVissimSCList& {
        // This is set before the list is made, so Qt can run with its offscreen platform and no
        // display. The last argument 0 keeps a value that is already in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Lives as long as the process: the harness never ends it.
        auto* created = std::make_unique<TVissimSCList>().release();
        created->SetShowError(false);
        created->InitVissimFkt(302, reinterpret_cast<void*>(&SetState));
        created->InitVissimFkt(206, reinterpret_cast<void*>(&WriteRecord));
        return *created;
    }();
    return list;
}

TVissimSC& FreshController() {
    TVissimSCList& list = List();
    while (list.Count() > 0)
        list.Delete(0);
    TVissimSC& sc = *list.AddObj(1);
    for (int i = 0; i < 4; ++i) {
        // Each of the four rounds adds one signal group, one phase and one AP value, all with Mavo
        // index i. Group 4 (i = 3) gets simulator index -1, so it is known only on the Mavo side.
        TMavoElement* sg = sc.SgrList().AddObj(static_cast<uint32_t>(i + 1), "K");
        sg->SetIxMavo(i);
        sg->SetIxVissim(i < 3 ? i : -1);
        sc.PhaList().AddObj(30 + i, "P")->SetIxMavo(i);
        sc.APWertList().AddObj(20 + i, "AP")->SetIxMavo(i);
    }
    return sc;
}

} // namespace fuzz
