// The server's answers to run and exit messages of a controller and to the central's steps.
#include "FuzzSupport.h"

#include "core/VissimSC.h"
#include "core/VissimZentrale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string answer = fuzz::Text(data, size);
    TVissimSC& sc = fuzz::FreshController();
    sc.ApplyRunResponse(answer);
    sc.ApplyExitResponse(answer);
    // The central hands the wishes of its answer to two attached controllers.
    TVissimZentrale& central = fuzz::List().Zentrale();
    central.Stgs().Clear();
    central.Stgs().AddObj(1, 1, 0)->SetVissimSC(&sc);
    central.Stgs().AddObj(1, 2, 0);
    central.ApplyCentralResponse(answer);
    central.Stgs().Clear();
    return 0;
}
