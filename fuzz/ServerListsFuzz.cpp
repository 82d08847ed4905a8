// Task lists, set-task answers and object lists as the server client and the readers of the
// controllers and the central take them, with the transport answering from the input.
#include "FuzzSupport.h"

#include "core/VissimSC.h"
#include "core/VissimZentrale.h"
#include "server_client/StgMavoDM.h"

#include <memory>

namespace {

std::string gInput;

std::string Answer(const std::string& url) {
    // The controller and the central must get a task, or no object list is read.
    if (url.ends_with("setTask") && gInput.find("ID>") == std::string::npos)
        return "<SetTaskResponse><ID>7</ID></SetTaskResponse>";
    return gInput;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    gInput = fuzz::Text(data, size);
    static TDMStgMavo& client = []() -> TDMStgMavo& {
        auto* created = std::make_unique<TDMStgMavo>().release();
        created->SetHttpClient(std::make_unique<fuzz::TInputTransport>(&Answer));
        return *created;
    }();
    client.RecieveTaskDaten("fuzz", 1, 1, 2, 3, "<SetTaskRequest>%s</SetTaskRequest>");
    client.RecieveInitDaten("fuzz", 1, 1, 2, 0);
    client.GetSgrsFromMavo("fuzz", 1, 1, 2, 0);

    TVissimSCList& list = fuzz::List();
    list.StgMavo().SetHttpClient(std::make_unique<fuzz::TInputTransport>(&Answer));
    TVissimZentrale& central = list.Zentrale();
    central.SetIsZentrale(true);
    central.Init();
    TVissimSC& sc = fuzz::FreshController();
    sc.Init();
    central.SetIsZentrale(false);
    return 0;
}
