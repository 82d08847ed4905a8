// Making sure a VELX server answers: taking the server command apart, reusing an answering
// server, failing on missing files, and starting a real server process.
#include "server_client/StgMavoDM.h"
#include "tests/common/SilentServer.h"
#include "tests/common/TempDir.h"

#include "TestServer.h"
#include "platform/Process.h"
#include "support/Translate.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using sctest::RecordedRequest;
using sctest::ScriptedReply;
using sctest::TestServer;

constexpr const char* kInitText = "Initialisieren des VELX Servers...";
constexpr const char* kInitError = "Fehler beim Initialisieren des VELX Servers: ";
constexpr const char* kStartLabel = "Bitte warten! Das Programm wird gestartet ...";

// The start window as the server start sees it: every call in order.
class RecordingProgress : public IStartProgress {
  public:
    std::string StartLabel() const override {
        calls.push_back("label?");
        return kStartLabel;
    }
    void SetProgress(const std::string& AText) override { calls.push_back("text:" + AText); }
    void ShowProgressBar(int AMax, int APosition) override {
        calls.push_back("show:" + std::to_string(AMax) + ":" + std::to_string(APosition));
    }
    void SetProgressPosition(int APosition) override {
        calls.push_back("pos:" + std::to_string(APosition));
    }
    void HideProgressBar() override { calls.push_back("hide"); }
    void Repaint() override { calls.push_back("repaint"); }

    mutable std::vector<std::string> calls;
};

struct LogLine {
    TLogLevelType level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

// A server client whose protocol lines and start-window calls are recorded.
struct Client {
    Client() {
        dm.SetOnLogMsg([this](TLogLevelType level, const std::string& text) {
            log.push_back({level, text});
        });
        dm.SetStartProgress(&progress);
    }
    TDMStgMavo dm;
    RecordingProgress progress;
    std::vector<LogLine> log;
};

// A server that is there but refuses every request: the probe fails, and whatever else the
// client sends is recorded.
ScriptedReply Refuse(const RecordedRequest&) {
    return {503, ""};
}

std::vector<std::string> Paths(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> paths;
    for (const auto& r : requests)
        paths.push_back(r.path);
    return paths;
}

using testutil::TempDir;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// --- Taking the command apart -------------------------------------------------------------------

TEST(ServerCommand, DefaultStartsZolquinBesideTheHostProgram) {
    const std::string dir = platform::HostProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir, fs::path(platform::HostProgramPath()).parent_path().string() + "/");
    EXPECT_EQ(TDMStgMavo::DefaultServerCommand(), "javaw -jar " + dir + "Zolquin.jar");
}

struct SplitCase {
    std::string command;
    int32_t heap;
    std::string program, parameters, archive;
    bool hasJar;
};

TEST(ServerCommand, SplitsAtJarAndAddsTheHeapOption) {
    const std::string zolquin = platform::HostProgramDirectory() + "Zolquin.jar";
    const SplitCase cases[] = {
        {"", 0, "javaw", "-jar \"" + zolquin + "\"", zolquin, true},
        {"", 512, "javaw", "-Xmx512m -jar \"" + zolquin + "\"", zolquin, true},
        {"", -1, "javaw", "-jar \"" + zolquin + "\"", zolquin, true},
        {"javaw -Xms64m -jar server.jar", 256, "javaw", "-Xmx256m -Xms64m -jar \"server.jar\"",
         "server.jar", true},
        {"javaw -Xmx1024m -jar server.jar", 512, "javaw", "-Xmx1024m -jar \"server.jar\"",
         "server.jar", true},
        {"java -Dvelx.port=9 -Xss1m -jar /opt/s.jar", 0, "java",
         "-Dvelx.port=9 -Xss1m -jar \"/opt/s.jar\"", "/opt/s.jar", true},
        // A quoted archive is passed on as it stands; otherwise its quotes are doubled.
        {"javaw -jar \"/opt/my velx/s.jar\"", 0, "javaw", "-jar \"/opt/my velx/s.jar\"",
         "\"/opt/my velx/s.jar\"", true},
        {"javaw -jar /opt/odd\"name.jar", 0, "javaw", "-jar \"/opt/odd\"\"name.jar\"",
         "/opt/odd\"name.jar", true},
        {"javaw -jar /opt/my velx/s.jar", 0, "javaw", "-jar \"/opt/my velx/s.jar\"",
         "/opt/my velx/s.jar", true},
        // Only the first " -jar " splits; only the first blank ends the program.
        {"javaw -jar a.jar -jar b.jar", 0, "javaw", "-jar \"a.jar -jar b.jar\"", "a.jar -jar b.jar",
         true},
        {"javaw  -Xms64m -jar s.jar", 128, "javaw", "-Xmx128m  -Xms64m -jar \"s.jar\"", "s.jar",
         true},
        {"javaw -jar ", 0, "javaw", "-jar \"\"", "", true},
        // Without " -jar " the whole command is the program, without parameters.
        {"/opt/velx/server --port 9081", 512, "/opt/velx/server --port 9081", "", "", false},
        {"javaw -JAR s.jar", 0, "javaw -JAR s.jar", "", "", false},
        {"javaw -jar", 0, "javaw -jar", "", "", false},
    };
    for (const auto& c : cases) {
        const TServerStart start = TDMStgMavo::SplitServerCommand(c.command, c.heap);
        EXPECT_EQ(start.Program, c.program) << c.command;
        EXPECT_EQ(start.Parameters, c.parameters) << c.command;
        EXPECT_EQ(start.Archive, c.archive) << c.command;
        EXPECT_EQ(start.HasJar, c.hasJar) << c.command;
    }
}

// --- A server that answers already --------------------------------------------------------------

TEST(InitVELXService, ReusesAnAnsweringServerAndSetsTheDataDirectoryInFileModeOnly) {
    struct Case {
        TVELXServerModeType mode;
        bool setDataDir;
        bool sent;
    };
    const Case cases[] = {
        {osmFile, true, true},
        {osmFile, false, false},
        {osmWebservice, true, false},
        {osmWebservice, false, false},
        // A mode the configuration file may hold beyond the two known ones: the file mode.
        {static_cast<TVELXServerModeType>(2), true, true},
        {static_cast<TVELXServerModeType>(-1), true, true},
    };
    for (const auto& c : cases) {
        TestServer server([](const RecordedRequest& r) -> ScriptedReply {
            if (r.path == "/services/DDService/setDataDir")
                return {200, "<Value>/data/velx</Value>"};
            return {200, "<GetTaskListResponse/>"};
        });
        Client client;
        // The command names nothing that exists: an answering server needs no start.
        EXPECT_EQ(client.dm.InitVELXService("127.0.0.1", server.port(), 512,
                                            "/nonexistent/javaw -jar /nonexistent/s.jar", c.mode,
                                            c.setDataDir, "/data/velx"),
                  TServiceStart::Running);
        std::vector<std::string> expected = {"/services/PDService/getTaskList"};
        if (c.sent) expected.push_back("/services/DDService/setDataDir");
        const auto requests = server.requests();
        EXPECT_EQ(Paths(requests), expected) << c.mode << c.setDataDir;
        if (c.sent) {
            EXPECT_NE(requests.back().body.find("<Value>/data/velx</Value>"), std::string::npos);
        }
        EXPECT_TRUE(client.log.empty());
        EXPECT_TRUE(client.progress.calls.empty()); // the start window is left alone
    }
}

// --- Failures before or at the start ------------------------------------------------------------

TEST(InitVELXService, MissingProgramOrArchiveFailsAtOnceWithTheServerMessageShown) {
    struct Case {
        std::string command, missing;
    };
    const Case cases[] = {
        {"javaw -jar /nonexistent/dir/Zolquin.jar", "/nonexistent/dir/Zolquin.jar"},
        {"javaw -jar \"/nonexistent/dir/Zolquin.jar\"", "\"/nonexistent/dir/Zolquin.jar\""},
        {"/nonexistent/server --port 9081", "/nonexistent/server --port 9081"},
    };
    for (const auto& c : cases) {
        TestServer server(Refuse);
        Client client;
        EXPECT_EQ(client.dm.InitVELXService("127.0.0.1", server.port(), 0, c.command, osmFile, true,
                                            "/data"),
                  TServiceStart::Failed);
        EXPECT_EQ(client.log, (std::vector<LogLine>{{lltError, kInitError + ("Datei " + c.missing +
                                                                             " nicht gefunden")}}));
        // No data directory; the start window keeps the server message.
        EXPECT_EQ(Paths(server.requests()),
                  std::vector<std::string>{"/services/PDService/getTaskList"});
        EXPECT_EQ(client.progress.calls,
                  (std::vector<std::string>{"label?", std::string("text:") + kInitText}));
    }
}

TEST(InitVELXService, RefusedStartIsReportedAndTheStartLabelRestored) {
    TempDir dir("server process");
    const std::string archive = dir / "Zolquin.jar";
    std::ofstream(archive) << "archive";
    // The quoted archive is found without its quotes; then the program itself is missing.
    TestServer server(Refuse);
    Client client;
    EXPECT_EQ(client.dm.InitVELXService("127.0.0.1", server.port(), 0,
                                        "no-such-java-launcher -jar \"" + archive + "\"", osmFile,
                                        true, "/data"),
              TServiceStart::Failed);
    EXPECT_EQ(client.log,
              (std::vector<LogLine>{{lltError, std::string(kInitError) +
                                                   "program not found: no-such-java-launcher"}}));
    EXPECT_EQ(Paths(server.requests()),
              std::vector<std::string>{"/services/PDService/getTaskList"});
    EXPECT_EQ(client.progress.calls,
              (std::vector<std::string>{"label?", std::string("text:") + kInitText, "hide",
                                        std::string("text:") + kStartLabel}));
    // Without a start window (configuration library) the same, silently.
    Client windowless;
    windowless.dm.SetStartProgress(nullptr);
    EXPECT_EQ(windowless.dm.InitVELXService("127.0.0.1", server.port(), 0,
                                            "no-such-java-launcher -jar \"" + archive + "\"",
                                            osmFile, true, "/data"),
              TServiceStart::Failed);
    EXPECT_EQ(windowless.log, client.log);
    EXPECT_TRUE(windowless.progress.calls.empty());
}

// --- Starting a real server ---------------------------------------------------------------------

TEST(InitVELXService, StartsTheServerWaitsForItAndStopsItOnRequest) {
    TempDir dir("server process");
    const std::string archive = dir / "Zolquin.jar"; // its directory holds a blank
    std::ofstream(archive) << "archive";
    const std::string dataDir = dir.str();
    const int port = sctest::UnusedPort();
    const std::string logFile = TDMStgMavo::ServerLogFile(port);
    fs::remove(logFile);

    Client client;
    // Whatever happens below, the started server is asked to go.
    struct StopAtEnd {
        TDMStgMavo& dm;
        int port;
        ~StopAtEnd() {
            if (dm.CheckConnect("127.0.0.1", port)) dm.ServerExit("127.0.0.1", port, "");
        }
    } stopAtEnd{client.dm, port};

    const std::string command =
        std::string(FAKE_VELX_PATH) + " -Dvelx.port=" + std::to_string(port) + " -jar " + archive;
    EXPECT_EQ(client.dm.InitVELXService("127.0.0.1", port, 256, command, osmFile, true, dataDir),
              TServiceStart::Started);
    EXPECT_TRUE(client.log.empty());
    EXPECT_TRUE(client.dm.CheckConnect("127.0.0.1", port));
    // The data directory reached the started server.
    EXPECT_EQ(client.dm.GetDataDir("127.0.0.1", port, ""), dataDir);

    // Start window: server message, bar 0..30, one step per probe, full bar, label back.
    const auto& calls = client.progress.calls;
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(calls[0], "label?");
    EXPECT_EQ(calls[1], std::string("text:") + kInitText);
    EXPECT_EQ(calls[2], "show:30:0");
    std::size_t i = 3;
    for (int attempt = 1;
         i + 1 < calls.size() && calls[i] == "pos:" + std::to_string(attempt) && attempt < 30;
         ++attempt)
        i += 2;
    EXPECT_GT(i, 3u); // at least one probe
    const std::vector<std::string> tail(calls.begin() + static_cast<std::ptrdiff_t>(i),
                                        calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"pos:30", "repaint", "hide",
                                              std::string("text:") + kStartLabel}));
    for (std::size_t k = 4; k < i; k += 2)
        EXPECT_EQ(calls[k], "repaint");

    // The server got its parameters as one argument each, the heap option first.
    const std::string output = ReadFile(logFile);
    EXPECT_NE(output.find("argument: -Xmx256m\nargument: -Dvelx.port=" + std::to_string(port) +
                          "\nargument: -jar\nargument: " + archive + "\n"),
              std::string::npos)
        << output;

    EXPECT_TRUE(client.dm.ServerExit("127.0.0.1", port, support::Tr("VELX Server beenden")));
    // The server closes its port right after the reply.
    bool answers = true;
    for (int k = 0; k < 500 && (answers = client.dm.CheckConnect("127.0.0.1", port)); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(answers);
    // ... and ends.
    bool ended = false;
    for (int k = 0; k < 500 && !(ended = ReadFile(logFile).ends_with("server stopped\n")); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(ended);
    fs::remove(logFile);
}

// A server that takes the probe and lets it time out holds its port: none is started in its
// place (the missing program would be an error line), nor is a started one that hangs probed
// on for 30 attempts.
TEST(InitVELXService, AServerThatHangsIsNeitherStartedAnewNorWaitedFor) {
    constexpr int32_t kTimeOut = 2000;
    using Clock = std::chrono::steady_clock;
    {
        testutil::SilentServer silent(std::chrono::seconds(60));
        Client client;
        client.dm.SetTimeOut(kTimeOut);
        const auto start = Clock::now();
        EXPECT_EQ(client.dm.InitVELXService("127.0.0.1", silent.Port(), 0,
                                            "/nonexistent/javaw -jar /nonexistent/Zolquin.jar",
                                            osmFile, true, "/data"),
                  TServiceStart::Failed);
        const auto elapsed = Clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(kTimeOut - 50));
        EXPECT_LT(elapsed, std::chrono::milliseconds(kTimeOut + 2000));
        EXPECT_TRUE(client.log.empty());
        EXPECT_TRUE(client.progress.calls.empty()) << "no start";
        EXPECT_EQ(silent.Connections(), 1) << "the probe only, no data directory";
    }
    TempDir dir("hanging server");
    const std::string archive = dir / "Zolquin.jar";
    std::ofstream(archive) << "archive";
    const int port = sctest::UnusedPort();
    Client client;
    client.dm.SetTimeOut(kTimeOut);
    const auto start = Clock::now();
    EXPECT_EQ(client.dm.InitVELXService("127.0.0.1", port, 0,
                                        std::string(FAKE_VELX_PATH) + " -Dvelx.hang=1" +
                                            " -Dvelx.port=" + std::to_string(port) + " -jar " +
                                            archive,
                                        osmFile, true, dir.str()),
              TServiceStart::Failed);
    // A few attempts until it listens, then one probe's time-out: not 30 of them.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    EXPECT_TRUE(client.log.empty()) << "no line of its own, as for a server that never answers";
    // It still takes its exit request.
    EXPECT_TRUE(client.dm.ServerExit("127.0.0.1", port, "VELX Server beenden"));
    fs::remove(TDMStgMavo::ServerLogFile(port));
}

} // namespace
