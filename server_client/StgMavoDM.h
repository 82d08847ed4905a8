// The server client: the only object that talks to the VELX server. It sends every request,
// starts and stops the server process, registers tasks, fetches object lists, and reads and
// writes the configuration file.
#pragma once

#include "server_client/ConfigFileCache.h"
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

// The loopback host name used as the default server host.
inline constexpr const char* kLocalHostName = "localhost";
// The port of the VELX server when a configuration names none.
inline constexpr int32_t kDefaultVELXServerPort = 9081;

// One controller's record of the configuration file: the coupling settings that the
// configuration library and the core keep whole, so that a setting added here reaches both.
class TSC_XMLData {
  public:
    // Every field from FZNr on back to its default; with AAll also the file name and FSCNr.
    void SetDefault(bool AAll);
    // Takes the server's host, port, heap, start command and mode of ASource; the rest stays.
    void AssignServer(const TSC_XMLData& ASource);

    std::string FXMLDataFile;
    uint32_t FSCNr = 0;
    int32_t FZNr = 1;
    int32_t FFNr = 0;
    int32_t FRelKnoten = 0;
    std::string FVELXServerIP = kLocalHostName;
    int32_t FVELXServerPort = kDefaultVELXServerPort;
    int32_t FJavaMaxHeapSize = 0;
    std::string FVELXServer;
    TVELXServerModeType FVELXServerMode = osmFile;
    bool FZentrale = false;
    int32_t FZentraleZNr = 0;
    int32_t FZentraleFNr = 0;
    std::string FBTSettings;
    std::string FZentraleDataDir;
};

// An element of the configuration file whose text is not the value it must hold: its path below
// the root ("SignalControl/RelKnoten") and its text.
struct TConfigFault {
    std::string Element;
    std::string Text;
    // The element is a controller's key (SCNr): the library cannot tell whose element it is.
    bool Key = false;
    // A number, but negative where the server knows none: a controller's ZNr or FNr.
    bool Negative = false;
    bool operator==(const TConfigFault&) const = default;
};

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

    // ---- Configuration file
    int32_t ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal);
    // Reads on past unusable values: every value that can be read is taken, and every element
    // whose text cannot be used is listed in AFaults, in document order, and logged as an error.
    // Result 1 when the file was read (with or without faults) or does not exist; 0 when it is
    // not well-formed (defaults, no faults listed).
    int32_t ReadConfigurationFile(TSC_XMLData& ASC_XMLData, bool AOnlyGlobal,
                                  std::vector<TConfigFault>& AFaults);
    int32_t WriteConfigurationFile(const TSC_XMLData* ASC_XMLData);
    std::string ReadBTSettings(const std::string& AXMLDataFile);
    bool WriteBTSettings(const std::string& AXMLDataFile, const std::string& ABTSettings);
    // With AKeep the reads above keep each file parsed for the next read, as long as the file
    // keeps its size and time stamp and this client does not write it: in a network every
    // controller reads the one file at its initialization. Off by default.
    void KeepConfigurationFiles(bool AKeep) { FConfigFiles.SetKeep(AKeep); }
    // Drops what the reads keep (once every controller has read its entry).
    void ForgetConfigurationFiles() { FConfigFiles.Clear(); }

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
    TConfigFileCache FConfigFiles;
    IStartProgress* FStartProgress = nullptr;
    int32_t FTimeOut = kDefaultTimeOutMs;
    bool FStopped = false;
    // The servers ("host:port", host in lower case) that have let a request time out and have
    // answered none since.
    std::set<std::string> FTimedOut;
};
