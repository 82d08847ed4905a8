// Coupled runs that go wrong: simhost with the real controller library and core against the real
// VELX server, which is killed, answers garbage, answers too late, or drops the connection while
// old tasks are removed; and a configuration file that is cut off.
#include "SimhostTestSupport.h"
#include "tests/common/FaultProxy.h"
#include "tests/velx_server/VelxServerProcess.h"

#include "support/StringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using simtest::ReadFile;
using testutil::FaultProxy;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t p = text.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    text.replace(p, from.size(), to);
}

// A controller's run message (the central's has nothing after its marker).
bool ControllerRun(const std::string& path, const std::string& body) {
    return path.ends_with("putMessage") && body.find("{\"Run\"}{") != std::string::npos;
}

// Every step of the example sends three run messages: the two controllers', then the central's.
constexpr int kMessagesPerStep = 3;

// The example corridor in a folder of its own, against a real server behind a fault-injecting
// forwarder.
class FaultRun : public ::testing::Test {
  protected:
    void SetUp() override {
        scenarioDir_ = work_ / "hauptstrasse";
        fs::copy(SIMHOST_EXAMPLES_DIR "/hauptstrasse", scenarioDir_);
        server_ = std::make_unique<velxtest::VelxServerProcess>(
            scenarioDir_, "simhost-fault-velx", velxtest::VelxServerProcess::QuickStartOptions());
        proxy_ = std::make_unique<FaultProxy>(server_->Port());
        // The server command names no archive: the core never starts a server of its own.
        for (const char* name : {"k101.xml", "k102.xml"})
            Edit(name, [this](std::string& text) {
                Replace(text, "<VELXServerPort>9081</VELXServerPort>",
                        "<VELXServerPort>" + std::to_string(proxy_->Port()) + "</VELXServerPort>");
                Replace(text, "<VELXServer></VELXServer>",
                        "<VELXServer>java -jar " + work_ / "none/Zolquin.jar" + "</VELXServer>");
            });
    }
    void TearDown() override {
        proxy_.reset();
        server_.reset();
    }

    void Edit(const std::string& file, const std::function<void(std::string&)>& change) {
        const std::string path = scenarioDir_ + "/" + file;
        std::string text = ReadFile(path);
        change(text);
        simtest::WriteFile(path, text);
    }

    // One run of the example; its exit code (negative: ended by a signal). By default the run
    // goes on after errors: what the coupling does with each failing step shows.
    int Run(int seconds, const std::string& out = "out",
            const std::vector<std::string>& options = {"--on-error", "continue"}) {
        out_ = work_ / out;
        std::vector<std::string> argv = {SIMHOST_EXE, "-DEBUG", "--console", "--quiet"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"--duration", std::to_string(seconds), "--output", out_,
                                 scenarioDir_ + "/hauptstrasse.scenario.xml"});
        return simtest::RunProcess(argv, work_ / (out + ".log"), std::chrono::seconds(240));
    }
    // From the controllers' n-th run message on, the proxy holds every request for two minutes;
    // hungAt_ (under hangMutex_) tells when the hang began.
    void HangFromRunMessage(int n) {
        proxy_->SetRule([this, n](const std::string& path, const std::string& body) {
            FaultProxy::Decision d;
            std::lock_guard<std::mutex> lock(hangMutex_);
            if (ControllerRun(path, body) && ++runMessages_ == n)
                hungAt_ = std::chrono::steady_clock::now();
            if (hungAt_) {
                d.action = FaultProxy::Action::Delay;
                d.delay = std::chrono::seconds(120);
            }
            return d;
        });
    }
    std::string Protocol() const { return ReadFile(out_ + "/protokoll.txt"); }
    std::string Log() const { return ReadFile(out_ + ".log"); }

    simtest::TempDir work_{"fault"};
    std::string scenarioDir_;
    std::string out_;
    std::unique_ptr<velxtest::VelxServerProcess> server_;
    std::unique_ptr<FaultProxy> proxy_;
    std::mutex hangMutex_;
    std::optional<std::chrono::steady_clock::time_point> hungAt_;
    int runMessages_ = 0;
};

TEST_F(FaultRun, ServerKilledMidRunFailsEveryLaterStepWithOneErrorLinePerMessage) {
    // Killed as the 14th step begins: its messages and those of every later step fail.
    std::atomic<int> messages = 0;
    proxy_->SetRule([this, &messages](const std::string& path, const std::string&) {
        if (path.ends_with("putMessage") && ++messages == 13 * kMessagesPerStep + 1)
            server_->Kill();
        return FaultProxy::Decision{};
    });
    const int code = Run(60);
    ASSERT_GE(code, 0) << "no crash\n" << Log();
    const std::string protocol = Protocol();
    EXPECT_EQ(Count(protocol, "FEHLER: Fehler bei der Datenanforderung"),
              (60 - 13) * kMessagesPerStep)
        << protocol;
    EXPECT_EQ(Count(protocol, " FEHLER: "), (60 - 13) * kMessagesPerStep) << "nothing else";
    // The end of the run still cleans up: the exit messages fail as warnings.
    EXPECT_GE(Count(protocol, "WARNUNG: Fehler bei der Datenanforderung"), 2);
}

TEST_F(FaultRun, GarbageAnswersFailTheirStepsWithOneErrorLineEach) {
    // Errors also go to the controller library's error file ("Fehler in VISSIM protokollieren").
    Edit("k101.xml", [](std::string& text) { Replace(text, ";60000;0;0;1;", ";60000;0;1;1;"); });
    std::atomic<int> runs = 0;
    proxy_->SetRule([&runs](const std::string& path, const std::string& body) {
        FaultProxy::Decision d;
        const int n = ControllerRun(path, body) ? ++runs : 0;
        if (n > 20 && n <= 26) {
            d.action = FaultProxy::Action::Answer;
            d.status = n % 2 ? 502 : 200;
            d.body = n % 2 ? "<html><body>Bad Gateway</body></html>" : "{}";
            // The first one with bytes that are no UTF-8 (a UTF-16 byte-order mark), a later one
            // with umlauts, which the error file holds in the system's code page.
            if (n == 21) d.body = "\xFF\xFE" + d.body;
            if (n == 23)
                d.body = "Gr\xC3\xBC\xC3\x9F"
                         "e " +
                         d.body;
        }
        return d;
    });
    const int code = Run(30);
    ASSERT_GE(code, 0) << Log();
    const std::string protocol = Protocol();
    EXPECT_EQ(Count(protocol, "FEHLER: Unbrauchbare Antwort des VELX Servers: "), 6) << protocol;
    EXPECT_EQ(Count(protocol, " FEHLER: "), 6) << protocol;
    // The bytes are shown escaped in every output that quotes the answer; no output holds them.
    EXPECT_EQ(Count(protocol, "Servers: \\xFF\\xFE&lt;html&gt;"), 1) << protocol;
    EXPECT_NE(ReadFile(out_ + "/summary.txt").find("\\xFF\\xFE"), std::string::npos);
    EXPECT_NE(ReadFile(out_ + "/run.csv").find("\\xFF\\xFE"), std::string::npos)
        << "the first error";
    for (const char* name : {"/protokoll.txt", "/summary.txt", "/run.csv", "/report.html"}) {
        const std::string text = ReadFile(out_ + name);
        EXPECT_EQ(support::EscapeInvalidText(text), text) << name << " is valid UTF-8";
    }
    // The summary quotes the error file in UTF-8.
    const std::string summary = ReadFile(out_ + "/summary.txt");
    const std::size_t errorFile = summary.find("\nerror file ");
    ASSERT_NE(errorFile, std::string::npos) << summary;
    EXPECT_NE(summary.find("Servers: Gr\xC3\xBC\xC3\x9F"
                           "e &lt;html&gt;",
                           errorFile),
              std::string::npos)
        << summary.substr(errorFile);
}

TEST_F(FaultRun, AnswerLaterThanThePanelTimeOutFailsItsStep) {
    // A time-out of 500 ms in the first configuration's panel settings.
    Edit("k101.xml", [](std::string& text) { Replace(text, ";60000;", ";500;"); });
    std::atomic<int> runs = 0;
    proxy_->SetRule([&runs](const std::string& path, const std::string& body) {
        FaultProxy::Decision d;
        if (ControllerRun(path, body) && ++runs == 21) {
            d.action = FaultProxy::Action::Delay;
            d.delay = std::chrono::seconds(30);
        }
        return d;
    });
    const auto start = std::chrono::steady_clock::now();
    const int code = Run(30);
    ASSERT_GE(code, 0) << Log();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << "the run did not wait for the answer";
    const std::string protocol = Protocol();
    EXPECT_EQ(Count(protocol, " FEHLER: "), 1) << protocol;
    EXPECT_EQ(Count(protocol, "FEHLER: Fehler bei der Datenanforderung: "), 1) << protocol;
}

// Lines of the text that tell of a request waiting long.
int WaitNotices(const std::string& text) {
    return Count(text, " antwortet seit ");
}

// A hung server costs one time-out and a few seconds per request after it. The coupling reaches
// the server itself ("--server coupling"), so that simhost leaves the example's panel option
// "stop server" on; the first error ends the run.
const std::vector<std::string> kStopAtFirstError = {"--server", "coupling"};

TEST_F(FaultRun, ServerHangingMidRunEndsTheRunAfterOneTimeOut) {
    Edit("k101.xml", [](std::string& text) { Replace(text, ";60000;", ";6000;"); });
    ASSERT_NE(ReadFile(scenarioDir_ + "/k101.xml").find(";protokoll.txt;1;"), std::string::npos)
        << "stop server";
    HangFromRunMessage(21);
    const int code = Run(60, "out", kStopAtFirstError);
    const auto end = std::chrono::steady_clock::now();
    EXPECT_GT(code, 0) << Log();
    std::lock_guard<std::mutex> lock(hangMutex_);
    ASSERT_TRUE(hungAt_) << Log();
    // The step's 6 s; 3 s each for the central's step, the three exit messages and the probe
    // before stopping the server; the rest is simhost's own end.
    EXPECT_LT(end - *hungAt_, std::chrono::seconds(6 + 5 * 3 + 15)) << Log();
    const std::string protocol = Protocol();
    EXPECT_EQ(Count(protocol, "FEHLER: Fehler bei der Datenanforderung: "), 2) << protocol;
    EXPECT_EQ(Count(protocol, " FEHLER: "), 2) << protocol;
    EXPECT_EQ(Count(protocol, "WARNUNG: Fehler bei der Datenanforderung: "), 3) << protocol;
    // One line on standard error for the one long wait, none in the protocol or the summary.
    EXPECT_EQ(WaitNotices(Log()), 1) << Log();
    EXPECT_EQ(Count(Log(), " nicht auf putMessage (Zeitlimit 6000 ms)"), 1) << Log();
    EXPECT_EQ(WaitNotices(protocol), 0);
    EXPECT_EQ(WaitNotices(ReadFile(out_ + "/summary.txt")), 0);
}

// With --on-error continue a hung server costs one time-out: its controller gets no more steps,
// the other controller (on a server that answers) runs to the end of the run, and the hung
// server is named once, with the time, on standard error and in the summary.
TEST_F(FaultRun, ServerHangingMidRunWithOnErrorContinueCostsOneTimeOut) {
    Edit("k101.xml", [this](std::string& text) {
        Replace(text, ";60000;", ";6000;");
        Replace(text, "<VELXServerPort>" + std::to_string(proxy_->Port()) + "</VELXServerPort>",
                "<VELXServerPort>" + std::to_string(server_->Port()) + "</VELXServerPort>");
    });
    HangFromRunMessage(11);
    const int code = Run(60);
    const auto end = std::chrono::steady_clock::now();
    EXPECT_EQ(code, 1) << Log();
    std::lock_guard<std::mutex> lock(hangMutex_);
    ASSERT_TRUE(hungAt_) << Log();
    // The step's 6 s; a few seconds each for the clean-up's requests to the hung server; the
    // rest is the run without it and simhost's own end.
    EXPECT_LT(end - *hungAt_, std::chrono::seconds(6 + 5 * 3 + 15)) << Log();
    const std::string reason =
        ":" + std::to_string(proxy_->Port()) +
        " did not answer controller 102's step within its time-out: controller 102 got no more "
        "steps for the rest of the run";
    EXPECT_EQ(Count(Log(), reason), 1) << Log();
    EXPECT_EQ(Count(Log(), "simhost: error: at "), 1) << Log();
    const std::string summary = ReadFile(out_ + "/summary.txt");
    EXPECT_EQ(Count(summary, reason), 1) << summary;
    // Every step was simulated, and controller 101 kept switching to the end.
    std::smatch steps;
    const std::string log = Log();
    ASSERT_TRUE(std::regex_search(log, steps, std::regex("simhost: (\\d+) of (\\d+) steps")))
        << log;
    EXPECT_EQ(steps[1].str(), steps[2].str()) << log;
    const std::string timeline = ReadFile(out_ + "/timeline.csv");
    double last101 = 0.0;
    std::istringstream lines(timeline);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string time, controller;
        if (std::getline(fields, time, ',') && std::getline(fields, controller, ',') &&
            controller == "101")
            last101 = std::max(last101, std::atof(time.c_str()));
    }
    EXPECT_GT(last101, 50.0) << timeline.substr(0, 400);
    EXPECT_NE(ReadFile(out_ + "/summary.csv").find("not controlled"), std::string::npos);
}

TEST_F(FaultRun, ServerHangingAtStartUpEndsTheRunAfterAFewSecondsPerRequest) {
    Edit("k101.xml", [](std::string& text) { Replace(text, ";60000;", ";6000;"); });
    proxy_->SetRule([](const std::string&, const std::string&) {
        FaultProxy::Decision d;
        d.action = FaultProxy::Action::Delay;
        d.delay = std::chrono::seconds(120);
        return d;
    });
    const auto start = std::chrono::steady_clock::now();
    const int code = Run(60, "out", kStopAtFirstError);
    EXPECT_GT(code, 0) << Log();
    // The central's probe 5 s; 3 s each for its registration, the first controller's probe, task
    // list and set task, the two exit messages and the probe before stopping the server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5 + 7 * 3 + 15))
        << Log();
    const std::string protocol = Protocol();
    EXPECT_EQ(Count(protocol, "FEHLER: Fehler bei der Datenanforderung: "), 2) << protocol;
    EXPECT_EQ(Count(protocol, " FEHLER: "), 2) << protocol;
    EXPECT_EQ(Count(protocol, "WARNUNG: Fehler bei der Datenanforderung: "), 2) << protocol;
    EXPECT_EQ(WaitNotices(Log()), 0) << "no request waited longer than 5 s\n" << Log();
}

TEST_F(FaultRun, CutOffConfigurationIsRefusedAndLeftAsItIs) {
    std::string cut;
    Edit("k101.xml", [&cut](std::string& text) {
        text.resize(text.size() / 2);
        cut = text;
    });
    const int code = Run(5);
    EXPECT_GT(code, 0) << Log();
    EXPECT_NE(Log().find("\"k101.xml\" of controller 101 cannot be read"), std::string::npos)
        << Log();
    EXPECT_EQ(ReadFile(scenarioDir_ + "/k101.xml"), cut) << "the user's file is left as it was";
    for (const std::string name : {"/k101.xml", "/k101.xml.bak"})
        EXPECT_FALSE(fs::exists(out_ + name)) << name;
}

TEST_F(FaultRun, AnUnusableConfigurationValueIsNamed) {
    Edit("k101.xml", [](std::string& text) {
        const std::string good = "<RelKnoten>0</RelKnoten>";
        text.replace(text.find(good), good.size(), "<RelKnoten></RelKnoten>");
    });
    const int code = Run(5);
    EXPECT_GT(code, 0) << Log();
    EXPECT_NE(Log().find("\"k101.xml\" of controller 101 cannot be read: "), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("SignalControl/RelKnoten"), std::string::npos) << Log();
}

// Refused before the run: a negative controller number (which the controller would send as
// another one) and a file nested deeper than any configuration. Both are named, and the user's
// file is left as it was.
TEST_F(FaultRun, NegativeIdentityAndTooDeepNestingAreRefusedByName) {
    const std::string original = ReadFile(scenarioDir_ + "/k101.xml");
    std::string deep = "\n";
    for (int i = 0; i < 70; ++i)
        deep = "<Tief>" + deep + "</Tief>";
    struct Case {
        const char* name;
        std::string from, to;
        std::string named; // in the message on standard error
    };
    const Case cases[] = {
        {"negative ZNr", "<ZNr>1</ZNr>", "<ZNr>-1</ZNr>",
         "<SignalControl/ZNr> holds the unusable value \"-1\" (the server knows no negative ZNr "
         "or FNr)"},
        {"nested too deep", "</SignalControl>", deep + "</SignalControl>",
         "cannot be read: XML: elements nested deeper than 64 levels (line "},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string text = original;
        Replace(text, c.from, c.to);
        simtest::WriteFile(scenarioDir_ + "/k101.xml", text);
        const int code = Run(5, "out" + std::to_string(i));
        EXPECT_GT(code, 0) << Log();
        EXPECT_NE(Log().find("\"k101.xml\" of controller 101 "), std::string::npos) << Log();
        EXPECT_NE(Log().find(c.named), std::string::npos) << Log();
        EXPECT_EQ(Log().find("65535"), std::string::npos) << Log();
        EXPECT_EQ(ReadFile(scenarioDir_ + "/k101.xml"), text)
            << "the user's file is left as it was";
    }
}

TEST_F(FaultRun, ConnectionDroppedWhileOldTasksAreRemoved) {
    // A first run leaves its tasks on the server (and the server running).
    Edit("k101.xml",
         [](std::string& text) { Replace(text, ";protokoll.txt;1;", ";protokoll.txt;0;"); });
    ASSERT_EQ(Run(3, "first"), 0) << Log();
    // The second run removes them; the removal of the first task loses its connection, also
    // when the transport tries it once more.
    std::mutex mutex;
    std::vector<std::string> removals;
    proxy_->SetRule([&](const std::string& path, const std::string& body) {
        FaultProxy::Decision d;
        if (!path.ends_with("removeTask")) return d;
        std::lock_guard<std::mutex> lock(mutex);
        removals.push_back(body);
        if (body == removals.front()) d.action = FaultProxy::Action::Drop;
        return d;
    });
    const int code = Run(5, "second");
    proxy_->SetRule(nullptr);
    ASSERT_GE(code, 0) << Log();
    int others = 0;
    for (const std::string& body : removals)
        others += body != removals.front();
    EXPECT_EQ(others, 2) << "the other units' old tasks are removed (two controllers, central)";
    const std::string protocol = Protocol();
    EXPECT_EQ(Count(protocol, "FEHLER: Fehler bei der Datenanforderung"), 1) << protocol;
    EXPECT_EQ(protocol.find(" FEHLER: "), protocol.rfind(" FEHLER: ")) << protocol;
}

} // namespace
