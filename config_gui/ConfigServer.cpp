/*
 * TConfigServer owns a single server client, created with a fixed request time limit, and forwards
 * each request to it, taking address, port and options from the record where one is given.
 * TServerInUse ties a server's lifetime to a scope: its constructor copies the record's address
 * and then starts the service, and its destructor asks that address to exit only when the start
 * result was Started. ServerExitText gives the same translated text to the waiting and the
 * non-waiting exit requests.
 */
#include "ConfigServer.h"

#include "config_gui/SignalControl.h"
#include "support/Translate.h"

namespace config_gui {

std::string ServerExitText() {
    return support::Tr("VELX Server beenden");
}

} // namespace config_gui

using config_gui::ServerExitText;

// ---- TConfigServer -----------------------------------------------------------------------------

TConfigServer::TConfigServer() : FStgMavo(std::make_unique<TDMStgMavo>()) {
    // Set once here, so every request of this client, including those from dialogs, has the same
    // limit.
    FStgMavo->SetTimeOut(kTimeOutMs);
}

TConfigServer::~TConfigServer() = default;

int32_t TConfigServer::GetSignalGroupsFromMavo(const TSignalControl& ARecord,
                                               TSignalGroupList* ASgrs) {
    // A null list returns -1 without contacting the server.
    if (!ASgrs) return -1;
    std::unique_ptr<TMavoElementList> elements =
        FStgMavo->GetSgrsFromMavo(ARecord.VELXServerIP(), ARecord.VELXServerPort(), ARecord.ZNr(),
                                  ARecord.FNr(), ARecord.RelKnoten());
    // No answer leaves ASgrs untouched; otherwise the count comes from TakeServerGroups.
    if (!elements) return -1;
    return config_gui::TakeServerGroups(*elements, *ASgrs);
}

TServiceStart TConfigServer::InitVELXService(const TSignalControl& ARecord) {
    return FStgMavo->InitVELXService(ARecord.VELXServerIP(), ARecord.VELXServerPort(),
                                     ARecord.JavaMaxHeapSize(), ARecord.VELXServer(),
                                     ARecord.VELXServerMode(), true, ARecord.DataDirectory());
}

TServiceStart TConfigServer::StartVELXServer(const std::string& AServerIP, int32_t AServerPort,
                                             int32_t AJavaMaxHeapSize, const std::string& ACommand,
                                             const std::string& ADataDir) {
    // This differs from InitVELXService only in passing osmFile instead of the record's mode, and
    // false instead of true.
    return FStgMavo->InitVELXService(AServerIP, AServerPort, AJavaMaxHeapSize, ACommand, osmFile,
                                     false, ADataDir);
}

bool TConfigServer::ServerExit(const std::string& AServerIP, int32_t AServerPort) {
    return FStgMavo->ServerExit(AServerIP, AServerPort, ServerExitText());
}

// The check comes first so that an address with no server gets no exit request.
void TConfigServer::ServerExitIfAnswering(const std::string& AServerIP, int32_t AServerPort) {
    if (FStgMavo->CheckConnect(AServerIP, AServerPort)) ServerExit(AServerIP, AServerPort);
}

std::unique_ptr<THttpPending> TConfigServer::StartCheckConnect(const std::string& AServerIP,
                                                               int32_t AServerPort,
                                                               long ADeadlineMs) {
    return FStgMavo->StartCheckConnect(AServerIP, AServerPort, ADeadlineMs);
}

// Static because it only inspects the pending request and needs no client.
bool TConfigServer::ConnectAnswered(const THttpPending& ACheck) {
    return TDMStgMavo::ConnectAnswered(ACheck);
}

std::unique_ptr<THttpPending> TConfigServer::StartServerExit(const std::string& AServerIP,
                                                             int32_t AServerPort,
                                                             long ADeadlineMs) {
    return FStgMavo->StartServerExit(AServerIP, AServerPort, ServerExitText(), ADeadlineMs);
}

bool TConfigServer::ServerExited(const THttpPending& AExit) const {
    return FStgMavo->ServerExited(AExit);
}

int32_t TConfigServer::ReadConfigurationFile(TSC_XMLData& ARecord,
                                             std::vector<TConfigFault>& AFaults) {
    return FStgMavo->ReadConfigurationFile(ARecord, false, AFaults);
}

int32_t TConfigServer::WriteConfigurationFile(const TSC_XMLData& ARecord) {
    return FStgMavo->WriteConfigurationFile(&ARecord);
}

// ---- TServerInUse ------------------------------------------------------------------------------

TServerInUse::TServerInUse(TConfigServer& AServer, const TSignalControl& ARecord)
    : FServer(AServer), FServerIP(ARecord.VELXServerIP()), FServerPort(ARecord.VELXServerPort()),
      FStart(AServer.InitVELXService(ARecord)) {}

// A server that was already running, or failed to start, is left alone. Any exception is swallowed
// because the destructor is implicitly noexcept, and an exception escaping it would terminate the
// program.
TServerInUse::~TServerInUse() {
    if (FStart != TServiceStart::Started) return;
    try {
        FServer.ServerExit(FServerIP, FServerPort);
    } catch (...) {
        // A server that cannot be asked to exit is left running: nothing more can be done here.
    }
}
