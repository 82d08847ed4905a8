// Runs that go wrong, end to end: simhost as a program with the real libraries and the real VELX
// server, which simhost starts on a free port or the test starts itself. A server killed during
// the run, a port held by another program, start-up failures, Ctrl-C, SIGTERM, SIGHUP and the
// other signals that end a program, and two runs of one scenario side by side.
#include "SimhostTestSupport.h"
#include "tests/velx_server/VelxServerProcess.h"

#include "simhost/VelxServers.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// simhost on a scenario, in the background.
simtest::BackgroundProcess StartSimhost(const simtest::TempDir& work, const std::string& scenario,
                                        const std::string& out, const std::string& duration,
                                        const std::string& logName = "simhost.log") {
    return simtest::BackgroundProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet", "--duration",
                                       duration, "--output", out, scenario},
                                      work / logName);
}

// A day-long run of a copy of the example with the server simhost starts, in the background.
simtest::BackgroundProcess StartDayRun(const simtest::TempDir& work, const std::string& out) {
    return StartSimhost(work, simtest::CopyExample(work), out, "86400");
}

// Whether both controllers of the example have begun their steps, as the server's log says.
bool BothControllersStep(const std::string& serverLog) {
    return simtest::WaitForText(serverLog, "(controller ZNr 1 FNr 102): started",
                                std::chrono::seconds(60));
}

// The port of the server that a run started, as its summary names it.
int StartedServerPort(const std::string& summary) {
    std::smatch m;
    static const std::regex started("localhost:([0-9]+) \\(controllers 101, 102\\): started");
    return std::regex_search(summary, m, started) ? std::stoi(m[1].str()) : 0;
}

// Lines on standard error that begin with "simhost: error:".
int ErrorLines(const std::string& output) {
    int n = 0;
    for (std::size_t p = output.find("simhost: error:"); p != std::string::npos;
         p = output.find("simhost: error:", p + 1))
        ++n;
    return n;
}

TEST(RunIntegrityTest, AServerKilledDuringTheRunEndsItWithTheFirstErrorNamedOnce) {
    simtest::TempDir work("killed");
    const std::string scenario = simtest::CopyExample(work);
    velxtest::VelxServerProcess server(work / "hauptstrasse", "killed-velx",
                                       velxtest::VelxServerProcess::QuickStartOptions());
    simtest::EditConfigurations(scenario, "<VELXServerPort>9081</VELXServerPort>",
                                "<VELXServerPort>" + std::to_string(server.Port()) +
                                    "</VELXServerPort>");
    const std::string out = work / "out";
    auto run = StartSimhost(work, scenario, out, "86400");
    // Killed once both controllers run their steps.
    ASSERT_TRUE(BothControllersStep(server.LogPath())) << run.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(server.Pid(), SIGKILL);
    const auto code = run.Wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value()) << "the run goes on without its server";
    const std::string output = run.Output();
    EXPECT_EQ(*code, 1) << output;
    EXPECT_EQ(ErrorLines(output), 1) << output;
    EXPECT_NE(output.find("simhost: error: first error at "), std::string::npos) << output;
    EXPECT_NE(output.find(": the coupling reported: Fehler bei der Datenanforderung"),
              std::string::npos)
        << output;

    const std::string summary = ReadFile(out + "/summary.txt");
    EXPECT_NE(summary.find("result:             PARTIAL: stopped after "), std::string::npos)
        << summary;
    EXPECT_EQ(summary.find("errors: none"), std::string::npos) << summary;
    // (The central's step after the controllers' fails too.)
    EXPECT_TRUE(std::regex_search(summary, std::regex("\nerrors: [12]; the first, at ")))
        << summary;
    // Everything of the simulated time so far is there.
    for (const char* name : {"timeline.csv", "records.csv", "signals.svg", "summary.csv"})
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    const std::string steps = simtest::LineAfter(summary, "steps:              ");
    EXPECT_NE(steps.find(" of 86400"), std::string::npos) << steps;
    EXPECT_LT(std::stoi(steps), 86400);
}

TEST(RunIntegrityTest, StopRequestsEndTheRunCleanlyWithPartialOutputs) {
    struct Case {
        int signal;
        int code;
        const char* name;
    };
    // A closed terminal (SIGHUP) and the other signals that end a program count as requests too.
    for (const Case c :
         {Case{SIGINT, 130, "Ctrl-C"}, Case{SIGTERM, 143, "SIGTERM"}, Case{SIGHUP, 129, "SIGHUP"},
          Case{SIGUSR1, 128 + SIGUSR1, "SIGUSR1"}, Case{SIGQUIT, 131, "SIGQUIT"}}) {
        SCOPED_TRACE(c.name);
        simtest::TempDir work("stop");
        const std::string out = work / "out";
        auto run = StartDayRun(work, out);
        ASSERT_TRUE(BothControllersStep(out + "/velx_server.log")) << run.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        run.Signal(c.signal);
        const auto code = run.Wait(std::chrono::seconds(60));
        ASSERT_TRUE(code.has_value());
        const std::string output = run.Output();
        EXPECT_EQ(*code, c.code) << output;
        EXPECT_NE(output.find(std::string("simhost: ") + c.name + ": stopped after "),
                  std::string::npos)
            << output;
        EXPECT_EQ(ErrorLines(output), 0) << output;

        const std::string summary = ReadFile(out + "/summary.txt");
        EXPECT_NE(summary.find(std::string("result:             PARTIAL: stopped by ") + c.name),
                  std::string::npos)
            << summary;
        EXPECT_NE(summary.find("errors: none"), std::string::npos) << summary;
        EXPECT_NE(ReadFile(out + "/simhost-output.txt").find("run: PARTIAL"), std::string::npos);
        EXPECT_NE(ReadFile(out + "/signals.svg").find("PARTIAL RUN"), std::string::npos);
        EXPECT_FALSE(ReadFile(out + "/timeline.csv").empty());
        EXPECT_FALSE(ReadFile(out + "/protokoll.txt").empty()) << "the coupling cleaned up";
        // The server this run started is gone.
        const int port = StartedServerPort(summary);
        ASSERT_NE(port, 0) << summary;
        EXPECT_EQ(simhost::ProbeServer("localhost", port).kind, simhost::ProbeResult::Refused);
        EXPECT_NE(ReadFile(out + "/velx_server.log").find("VELX server stopped"), std::string::npos)
            << ReadFile(out + "/velx_server.log") << output << summary;
    }
}

using simtest::ProcessesWritingTo;

TEST(RunIntegrityTest, ASimhostKilledOutrightTakesItsServerAlong) {
    // Also a server started by a script that does not hand over to java: java is the script's
    // child then, not simhost's.
    for (const bool throughScript : {false, true}) {
        SCOPED_TRACE(throughScript ? "server command a script" : "the default server command");
        simtest::TempDir work("killed");
        const std::string out = work / "out";
        const std::string scenario = simtest::CopyExample(work);
        if (throughScript) simtest::StartServersThroughScript(work, scenario);
        auto run = StartSimhost(work, scenario, out, "86400");
        ASSERT_TRUE(BothControllersStep(out + "/velx_server.log")) << run.Output();
        const std::vector<int> server = ProcessesWritingTo(out + "/velx_server.log");
        ASSERT_EQ(server.size(), throughScript ? 2u : 1u) << "the script and java, or java";
        // No handler, no clean-up: as after a crash in a library the host loaded.
        run.Signal(SIGKILL);
        ASSERT_TRUE(run.Wait(std::chrono::seconds(10)).has_value());
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!ProcessesWritingTo(out + "/velx_server.log").empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(ProcessesWritingTo(out + "/velx_server.log").empty())
            << "the server simhost started ends with it";
        for (const int pid : ProcessesWritingTo(out + "/velx_server.log"))
            ::kill(pid, SIGKILL);
    }
}

TEST(RunIntegrityTest, ASecondCtrlCEndsAtOnceAndTakesTheServerAlong) {
    simtest::TempDir work("twice");
    const std::string out = work / "out";
    auto run = StartDayRun(work, out);
    ASSERT_TRUE(BothControllersStep(out + "/velx_server.log")) << run.Output();
    const std::string log = ReadFile(out + "/velx_server.log");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")));
    const int port = std::stoi(m[1].str());
    // A server that does not answer holds the run inside its current step, so the first Ctrl-C
    // cannot end the run before the second one comes (a stopped run writes its outputs within
    // milliseconds, and then a Ctrl-C is the system's again).
    const std::vector<int> server = ProcessesWritingTo(out + "/velx_server.log");
    ASSERT_EQ(server.size(), 1u);
    ASSERT_EQ(::kill(server.front(), SIGSTOP), 0);
    run.Signal(SIGINT);
    // Apart, or the system takes them for one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.Signal(SIGINT);
    const auto code = run.Wait(std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 130) << run.Output();
    EXPECT_FALSE(fs::exists(out + "/summary.txt")) << "ended before writing anything";
    ::kill(server.front(), SIGCONT); // should it still be there, it can end
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (simhost::ProbeServer("localhost", port).kind != simhost::ProbeResult::Refused &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(simhost::ProbeServer("localhost", port).kind, simhost::ProbeResult::Refused)
        << "the server of the run ends with it";
}

TEST(RunIntegrityTest, TwoRunsOfOneScenarioSideBySideBothComplete) {
    simtest::TempDir work("side");
    const std::string scenario = simtest::CopyExample(work);
    // A plain terminal without XDG_RUNTIME_DIR: nothing complains about it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = runtime ? runtime : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    auto a = StartSimhost(work, scenario, work / "a", "400", "a.log");
    auto b = StartSimhost(work, scenario, work / "b", "400", "b.log");
    if (runtime) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    const auto codeA = a.Wait(std::chrono::seconds(120));
    const auto codeB = b.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(codeA && codeB);
    EXPECT_EQ(*codeA, 0) << a.Output();
    EXPECT_EQ(*codeB, 0) << b.Output();
    for (const auto* run : {&a, &b}) {
        const std::string output = run->Output();
        EXPECT_EQ(output.find("XDG_RUNTIME_DIR"), std::string::npos) << output;
        EXPECT_EQ(output.find("simhost: error"), std::string::npos) << output;
    }

    const std::string summaryA = ReadFile(work / "a/summary.txt");
    const std::string summaryB = ReadFile(work / "b/summary.txt");
    for (const std::string* s : {&summaryA, &summaryB}) {
        EXPECT_NE(s->find("steps:              400 of 400"), std::string::npos) << *s;
        EXPECT_NE(s->find("errors: none"), std::string::npos) << *s;
        EXPECT_NE(s->find(", log velx_server.log"), std::string::npos) << *s;
    }
    const int portA = StartedServerPort(summaryA), portB = StartedServerPort(summaryB);
    EXPECT_NE(portA, 0);
    EXPECT_NE(portA, portB) << "each run has a server of its own";
    // The same scenario and seed on two servers: the same signals, vehicle for vehicle.
    EXPECT_EQ(ReadFile(work / "a/timeline.csv"), ReadFile(work / "b/timeline.csv"));
    EXPECT_EQ(ReadFile(work / "a/summary.csv"), ReadFile(work / "b/summary.csv"));
    // Each copy of the configuration names its run's port.
    EXPECT_NE(ReadFile(work / "a/k101.xml").find(std::to_string(portA)), std::string::npos);
    EXPECT_NE(ReadFile(work / "b/k102.xml").find(std::to_string(portB)), std::string::npos);
}

TEST(RunIntegrityTest, APortHeldByAnotherProgram) {
    httplib::Server other;
    other.Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
    });
    const int heldPort = other.bind_to_any_port("127.0.0.1");
    // The default port too, unless another program holds it already.
    httplib::Server onDefault;
    onDefault.Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    const bool ownsDefault = onDefault.bind_to_port("127.0.0.1", simhost::kDefaultServerPort);
    std::thread serving([&] { other.listen_after_bind(); });
    std::thread servingDefault([&] {
        if (ownsDefault) onDefault.listen_after_bind();
    });
    struct Stop {
        httplib::Server& a;
        httplib::Server& b;
        std::thread& ta;
        std::thread& tb;
        ~Stop() {
            a.stop();
            b.stop();
            ta.join();
            tb.join();
        }
    } stop{other, onDefault, serving, servingDefault};

    {
        // The configuration's own port: the run cannot start a server there and says why,
        // in the server's own words, at once.
        simtest::TempDir work("held");
        const std::string scenario = simtest::CopyExample(work);
        simtest::EditConfigurations(scenario, "<VELXServerPort>9081</VELXServerPort>",
                                    "<VELXServerPort>" + std::to_string(heldPort) +
                                        "</VELXServerPort>");
        const auto start = Clock::now();
        const int code = simtest::RunProcess(
            {SIMHOST_EXE, "--console", "--quiet", "--output", work / "out", scenario},
            work / "simhost.log", std::chrono::seconds(120));
        const std::string output = ReadFile(work / "simhost.log");
        EXPECT_EQ(code, 4) << output;
        EXPECT_LT(SecondsSince(start), 30.0);
        EXPECT_NE(output.find("simhost: error: the coupling did not start: controllers 101, 102: "
                              "the VELX server did not start (exit code 1): VELX server cannot "
                              "listen on 127.0.0.1:" +
                              std::to_string(heldPort)),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("Address already in use"), std::string::npos) << output;
        EXPECT_NE(output.find("another program answers there (HTTP 404"), std::string::npos)
            << output;
        EXPECT_EQ(ErrorLines(output), 1) << output;
        EXPECT_TRUE(fs::is_regular_file(work / "out/velx_server.log"));
        // The run's page tells it as well.
        EXPECT_NE(ReadFile(work / "out/report.html")
                      .find("\"text\":\"The coupling did not start: no step simulated\","
                            "\"tone\":\"bad\""),
                  std::string::npos);
        EXPECT_NE(ReadFile(work / "out/summary.txt").find("start-up failure: "), std::string::npos);
    }
    {
        // The built-in default port: the run does not need it.
        simtest::TempDir work("held-default");
        const std::string scenario = simtest::CopyExample(work);
        const int code = simtest::RunProcess({SIMHOST_EXE, "--console", "--quiet", "--duration",
                                              "120", "--output", work / "out", scenario},
                                             work / "simhost.log", std::chrono::seconds(120));
        EXPECT_EQ(code, 0) << ReadFile(work / "simhost.log");
        EXPECT_NE(ReadFile(work / "out/summary.txt").find("errors: none"), std::string::npos);
    }
}

TEST(RunIntegrityTest, WithServerCouplingTheCouplingStartsAndStopsItsOwnServer) {
    // The configuration names a port and a command line for it; simhost leaves the server to
    // the coupling, which starts it, runs on it and stops it at its last clean-up.
    simtest::TempDir work("coupling");
    const std::string scenario = simtest::CopyExample(work);
    const std::string port = std::to_string(velxtest::FreePort());
    simtest::EditConfigurations(scenario, "<VELXServerPort>9081</VELXServerPort>",
                                "<VELXServerPort>" + port + "</VELXServerPort>");
    simtest::EditConfigurations(scenario, "<VELXServer></VELXServer>",
                                "<VELXServer>java -Dvelx.port=" + port +
                                    " -jar " VELX_SERVER_JAR "</VELXServer>");
    const int code =
        simtest::RunProcess({SIMHOST_EXE, "--console", "--quiet", "--server", "coupling",
                             "--duration", "300", "--output", work / "out", scenario},
                            work / "simhost.log", std::chrono::seconds(120));
    ASSERT_EQ(code, 0) << ReadFile(work / "simhost.log");
    const std::string summary = ReadFile(work / "out/summary.txt");
    EXPECT_NE(summary.find("errors: none"), std::string::npos) << summary;
    EXPECT_NE(summary.find("localhost:" + port +
                           " (controllers 101, 102): left to the coupling (--server coupling); "
                           "its log of this run: velx_server.log"),
              std::string::npos)
        << summary;
    EXPECT_NE(ReadFile(work / "out/velx_server.log").find("listening on 127.0.0.1:" + port),
              std::string::npos);
    // Signals were commanded: more changes than the initial state of each group.
    const std::string timeline = ReadFile(work / "out/timeline.csv");
    EXPECT_GT(std::count(timeline.begin(), timeline.end(), '\n'), 100);
    httplib::Client client("127.0.0.1", std::stoi(port));
    client.set_connection_timeout(std::chrono::seconds(2));
    EXPECT_FALSE(client.Get("/")) << "the coupling's server is still running";
}

struct StartUpCase {
    const char* name;
    const char* from; // text in both configuration files
    const char* to;
    int code;
    const char* message;
};

class StartUpFailureTest : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUpFailureTest, FailsFastWithOneClearMessage) {
    const StartUpCase& c = GetParam();
    simtest::TempDir work("startup");
    const std::string scenario = simtest::CopyExample(work);
    std::string to = c.to;
    simtest::ReplaceAll(to, "$JAR", VELX_SERVER_JAR);
    simtest::EditConfigurations(scenario, c.from, to);
    const auto start = Clock::now();
    const int code = simtest::RunProcess(
        {SIMHOST_EXE, "--console", "--quiet", "--output", work / "out", scenario},
        work / "simhost.log", std::chrono::seconds(120));
    const std::string output = ReadFile(work / "simhost.log");
    EXPECT_EQ(code, c.code) << output;
    EXPECT_LT(SecondsSince(start), 30.0) << output;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // Problems of the input are named as such, failures of the coupling as errors; once.
    EXPECT_EQ(ErrorLines(output), c.code == 2 ? 0 : 1) << output;
    if (c.code == 2) {
        EXPECT_FALSE(fs::exists(work / "out")) << "no empty folder is left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpFailureTest,
    ::testing::Values(
        StartUpCase{"JarMissing", "<VELXServer></VELXServer>",
                    "<VELXServer>java -jar /nonexistent/Zolquin.jar</VELXServer>", 4,
                    "controllers 101, 102: the VELX server cannot be started: its archive "
                    "/nonexistent/Zolquin.jar does not exist"},
        StartUpCase{"ServerDoesNotStart", "<VELXServer></VELXServer>",
                    "<VELXServer>java -Xbogus -jar $JAR</VELXServer>", 4,
                    "the VELX server did not start (exit code 1): "},
        StartUpCase{"ControllerUnknownToTheSupply", "<FNr>10", "<FNr>90", 4,
                    "simhost: error: the coupling did not start: first error at start-up: "
                    "controller 101, initialize (2): the coupling reported: "},
        StartUpCase{"ConfigurationForAnotherController", "<SCNr>10", "<SCNr>50", 2,
                    "of controller 101 has no <SignalControl> entry with <SCNr>101</SCNr>: the "
                    "scenario's controller number must be the configuration's SCNr (the file "
                    "has entries for 501)"}),
    [](const ::testing::TestParamInfo<StartUpCase>& info) { return info.param.name; });

} // namespace
