// The configuration library's one way to the VELX server and to the configuration files: the
// records and the dialogs ask here, and only here is the server client used.
#pragma once

#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSignalControl;
class TSignalGroupList;

namespace config_gui {
// The text every caller passes to the server's exit request.
std::string ServerExitText();
} // namespace config_gui

class TConfigServer {
  public:
    // The time limit of a request: a dialog waits for it, and there is no panel time-out here.
    // A live server answers in well under a second, an object list included.
    static constexpr int32_t kTimeOutMs = 10000;

    TConfigServer();
    ~TConfigServer();
    TConfigServer(const TConfigServer&) = delete;
    TConfigServer& operator=(const TConfigServer&) = delete;

    // The client itself: its hooks (the library's log) are set there.
    TDMStgMavo& Client() { return *FStgMavo; }

    // ---- Signal groups
    // Replaces ASgrs by the record's signal groups at its server (new groups, default times, in
    // the reverse order of the server's list); their number, or -1 (ASgrs untouched) without an
    // answer.
    int32_t GetSignalGroupsFromMavo(const TSignalControl& ARecord, TSignalGroupList* ASgrs);

    // ---- The server process
    // Makes sure the record's server runs, started with the record's options and given the
    // record's data directory.
    TServiceStart InitVELXService(const TSignalControl& ARecord);
    // Makes sure a server runs at the address, started as the dialog's fields say: supply data
    // from files, the data directory left as the server has it.
    TServiceStart StartVELXServer(const std::string& AServerIP, int32_t AServerPort,
                                  int32_t AJavaMaxHeapSize, const std::string& ACommand,
                                  const std::string& ADataDir);
    bool ServerExit(const std::string& AServerIP, int32_t AServerPort);
    // Asks the server at the address to exit if it answers.
    void ServerExitIfAnswering(const std::string& AServerIP, int32_t AServerPort);

    // The status check and the stop request, sent without waiting (see TDMStgMavo); null
    // without an HTTP client.
    std::unique_ptr<THttpPending> StartCheckConnect(const std::string& AServerIP,
                                                    int32_t AServerPort, long ADeadlineMs);
    static bool ConnectAnswered(const THttpPending& ACheck);
    std::unique_ptr<THttpPending> StartServerExit(const std::string& AServerIP, int32_t AServerPort,
                                                  long ADeadlineMs);
    bool ServerExited(const THttpPending& AExit) const;

    // ---- Configuration files
    int32_t ReadConfigurationFile(TSC_XMLData& ARecord, std::vector<TConfigFault>& AFaults);
    int32_t WriteConfigurationFile(const TSC_XMLData& ARecord);

  private:
    std::unique_ptr<TDMStgMavo> FStgMavo;
};

// A record's server for as long as it is needed: started if it did not run, and stopped again
// at the end only if it was started here.
class TServerInUse {
  public:
    TServerInUse(TConfigServer& AServer, const TSignalControl& ARecord);
    ~TServerInUse();
    TServerInUse(const TServerInUse&) = delete;
    TServerInUse& operator=(const TServerInUse&) = delete;

    TServiceStart Start() const { return FStart; }

  private:
    TConfigServer& FServer;
    std::string FServerIP;
    int32_t FServerPort;
    TServiceStart FStart;
};
