// The server client: the only object that talks to the VELX server. It sends every request,
// starts and stops the server process, registers tasks, fetches object lists, and reads and
// writes the configuration file.
#pragma once

#include "server_client/ConfigFile.h"
#include "server_client/HttpClient.h"
#include "server_client/MavoTypes.h"
#include "server_client/XMLDoc.h"
#include "support/StartProgress.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The namespace URI of every request text.
inline constexpr const char* kVELXServiceNamespace = "http://velx.local/velx/services";

// What InitVELXService found or did: a server already answering is used as it is.
enum class TServiceStart : int32_t { Failed = -1, Running = 0, Started = 1 };

// How a server command is started: the program and its parameters, taken apart at " -jar ".
struct TServerStart {
    std::string Program;    // without " -jar ": the whole command
    std::string Parameters; // options (heap option first), "-jar " and the quoted archive
    std::string Archive;    // as the command spells it; empty without " -jar "
    bool HasJar = false;    // the command holds " -jar "
};

class TDMStgMavo {
  public:
    TDMStgMavo();
    ~TDMStgMavo();
    TDMStgMavo(const TDMStgMavo&) = delete;
    TDMStgMavo& operator=(const TDMStgMavo&) = delete;

    const TLogMsg& OnLogMsg() const { return FOnLogMsg; }
    void SetOnLogMsg(TLogMsg AHook) { FOnLogMsg = std::move(AHook); }

    // Replaces the transport of every request (the fuzz harnesses answer from their input).
    void SetHttpClient(std::unique_ptr<THttpClient> AClient);

    // The start window, while it exists (may be null).
    void SetStartProgress(IStartProgress* AProgress) { FStartProgress = AProgress; }

    // ---- Time limits (milliseconds)
    // Of a request when the panel's time-out is 0 or less.
    static constexpr int32_t kDefaultTimeOutMs = THttpClient::kDefaultTimeoutMs;
    // Of a probe (CheckConnect), when the time-out is longer: any live server answers it at once.
    static constexpr int32_t kProbeTimeOutMs = 5000;
    // Of every later request to a server that has let one request time out, until it answers
    // again, when the time-out is longer; only the steps of a coupling that still runs keep the
    // whole time-out.
    static constexpr int32_t kAfterTimeOutMs = 3000;
    // A request that has waited this long gets a line on standard error while it waits on.
    static constexpr int32_t kWaitNoticeMs = 5000;

    // The longest any request waits for its answer: the panel's time-out; 0 or less means
    // kDefaultTimeOutMs.
    int32_t TimeOut() const { return FTimeOut; }
    void SetTimeOut(int32_t AMilliseconds);
    // The coupling has been stopped: the steps still sent (the central's) no longer run a
    // simulation, and a server that has timed out gets the short limit for them too.
    void SetStopped(bool AStopped) { FStopped = AStopped; }
    // A request to the server has timed out, and none has been answered since.
    bool HasTimedOut(const std::string& AServer, int32_t APort) const;

    // ---- Server messaging
    bool SendMsg(const std::string& AUrl, const std::string& AMsg, std::string& AResultMsg);
    std::string SendRunDaten(const std::string& AServer, int32_t APort, const std::string& ASendStr,
                             TLogLevelType ALogLevel, TLogLevelType AExceptLevel);

    // ---- Server process control
    bool CheckConnect(const std::string& AServer, int32_t APort);
    // CheckConnect's request, sent without waiting and ended after ADeadlineMs at the latest;
    // null without an HTTP client. ConnectAnswered tells the result once it has ended.
    std::unique_ptr<THttpPending> StartCheckConnect(const std::string& AServer, int32_t APort,
                                                    long ADeadlineMs);
    static bool ConnectAnswered(const THttpPending& ACheck);
    TServiceStart InitVELXService(const std::string& AServerIP, int32_t AServerPort,
                                  int32_t AJavaMaxHeapSize, const std::string& AServer,
                                  TVELXServerModeType AServerMode, bool ASetDataDir,
                                  const std::string& ADataDir);
    std::string GetDataDir(const std::string& AServer, int32_t APort, const std::string& ADummy);
    bool SetDataDir(const std::string& AServer, int32_t APort, const std::string& ANewDataDir);
    bool ServerExit(const std::string& AServer, int32_t APort, const std::string& ADummy);
    // ServerExit's request, sent without waiting; null without an HTTP client. ServerExited
    // judges it once it has ended, and reports a failure as ServerExit does.
    std::unique_ptr<THttpPending> StartServerExit(const std::string& AServer, int32_t APort,
                                                  const std::string& ADummy, long ADeadlineMs);
    bool ServerExited(const THttpPending& AExit) const;

    // ---- Task and object-list requests
    std::string RecieveTaskDaten(const std::string& AServer, int32_t APort, int32_t AZNr,
                                 int32_t AFNr, int32_t ARelKnoten, const std::string& AMsgSetTask);
    std::string RecieveInitDaten(const std::string& AServer, int32_t APort, int32_t AZNr,
                                 int32_t AFNr, int32_t ARelKnoten);
    std::unique_ptr<TMavoElementList> GetSgrsFromMavo(const std::string& AServer, int32_t APort,
                                                      int32_t AZNr, int32_t AFNr,
                                                      int32_t ARelKnoten);

    // ---- Configuration file (TConfigFile), with this client's protocol
    int32_t ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal) {
        return FConfigFile.ReadConfigurationFile(ASC_XMLData, AOnlyGlobal);
    }
    int32_t ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal,
                                  std::vector<TConfigFault>& AFaults) {
        return FConfigFile.ReadConfigurationFile(ASC_XMLData, AOnlyGlobal, AFaults);
    }
    int32_t WriteConfigurationFile(const TSC_XMLData* ASC_XMLData) {
        return FConfigFile.WriteConfigurationFile(ASC_XMLData);
    }
    std::string ReadBTSettings(const std::string& AXMLDataFile) {
        return FConfigFile.ReadBTSettings(AXMLDataFile);
    }
    bool WriteBTSettings(const std::string& AXMLDataFile, const std::string& ABTSettings) {
        return FConfigFile.WriteBTSettings(AXMLDataFile, ABTSettings);
    }
    void KeepConfigurationFiles(bool AKeep) { FConfigFile.KeepConfigurationFiles(AKeep); }
    void ForgetConfigurationFiles() { FConfigFile.ForgetConfigurationFiles(); }

    // The document the client parses replies and configuration files with; the controllers
    // borrow it to parse their object lists.
    TXMLDoc XMLDoc;

    // ---- Request texts (public so that the callers and the tests build them the same way)
    static std::string EscapeXML(const std::string& AText);
    static std::string StgKennung(int32_t AZNr, int32_t AFNr, int32_t ARelKnoten);
    // "<Root xmlns="...">content</Root>"
    static std::string RequestText(const std::string& ARoot, const std::string& AContent);
    static std::string ServiceUrl(const std::string& AServer, int32_t APort,
                                  const char* AServicePath);
    // The probe of CheckConnect and the request of ServerExit, for a caller that sends them with
    // a transport of its own and judges every answer itself (simhost tells a port nobody
    // listens on, a program that does not answer and another program apart).
    struct TRequest {
        std::string Url;
        std::string Body;
    };
    static TRequest CheckConnectRequest(const std::string& AServer, int32_t APort);
    static TRequest ServerExitRequest(const std::string& AServer, int32_t APort,
                                      const std::string& ADummy);
    // Whether an answer is the task list a VELX server answers the probe with.
    static bool IsTaskListAnswer(const std::string& AResponseText);

    // The user's text of an error line the server sent (a SOAP fault, or text before one): the
    // application error's number and short message when the fault has them, else its fault
    // string; the comments of its details go to ADetails. A text that is no fault document
    // comes back from its first '<' on, and whole in ADetails.
    static std::string FaultText(const std::string& AMsg, std::vector<std::string>& ADetails);

    // The default command that starts the server: javaw -jar <host program dir>/Zolquin.jar.
    static std::string DefaultServerCommand();
    // Takes a server command apart (the default command when it is empty) and adds the heap
    // option when AJavaMaxHeapSize is above 0 and the options name no maximum heap yet.
    static TServerStart SplitServerCommand(const std::string& AServer, int32_t AJavaMaxHeapSize);
    // Where a server started for this port writes its output.
    static std::string ServerLogFile(int32_t APort);

  private:
    // What a request is, for its time limit.
    enum class TRequestKind {
        Probe, // CheckConnect
        Step,  // a run step of a controller or of the central
        Other  // data directory, tasks, object lists, exit messages, the server's exit
    };
    // The time limit of a request of that kind to the server of AUrl.
    long RequestTimeOut(const std::string& AUrl, TRequestKind AKind) const;
    // Posts with the request's time limit; a time-out is remembered for the server of AUrl.
    THttpResponse Post(const std::string& AUrl, const std::string& ABody, TRequestKind AKind);
    // Whether a server answers the probe; ATimedOut tells when it took the request and let it
    // time out.
    bool Probe(const std::string& AServer, int32_t APort, bool& ATimedOut);
    void InstallWaitNotice();

    void LogText(TLogLevelType ALevel, const std::string& AText) const;
    void LogFormat(TLogLevelType ALevel, const char* AFormat, ...) const
        __attribute__((format(printf, 3, 4)));

    TLogMsg FOnLogMsg;
    std::unique_ptr<THttpClient> FXMLHTTP;
    TConfigFile FConfigFile;
    IStartProgress* FStartProgress = nullptr;
    int32_t FTimeOut = kDefaultTimeOutMs;
    bool FStopped = false;
    // The servers ("host:port", host in lower case) that have let a request time out and have
    // answered none since.
    std::set<std::string> FTimedOut;
};
