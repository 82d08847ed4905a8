// The core when things go wrong: a server that drops connections, answers garbage or hangs, a
// configuration file that cannot be read, a simulator start date that does not exist.
#include "CoreRunFixture.h"
#include "core/VissimSC.h"
#include "core/VissimZentrale.h"
#include "server_client/StgMavoDM.h"
#include "server_client/XMLDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using coretest::CoreRun;
using coretest::Obj;
using coretest::Vissim;
using testutil::FaultProxy;

namespace {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(CoreRun, ConnectionDroppedDuringTaskRemovalStillRemovesTheOtherTasks) {
    supply_.taskList = "<GetTaskListResponse><Task><ID>11</ID></Task><Task><ID>12</ID></Task>"
                       "<Task><ID>13</ID></Task></GetTaskListResponse>";
    // The error line of the failed removal is written while the old tasks are being removed.
    UseProxy([](const std::string& path, const std::string& body) {
        FaultProxy::Decision d;
        if (path.ends_with("removeTask") && body.find("<ID>11</ID>") != std::string::npos)
            d.action = FaultProxy::Action::Drop;
        return d;
    });
    Vissim().controllers[5].signalGroups = {1};
    StartUp({5});
    std::vector<std::string> removed;
    for (const auto& r : Requests("removeTask"))
        removed.push_back(coretest::Between(r.body, "<ID>", "</ID>"));
    EXPECT_EQ(removed, (std::vector<std::string>{"12", "13"}));
    EXPECT_EQ(ProtocolCount("FEHLER: Fehler bei der Datenanforderung"), 1);
    EXPECT_EQ(ActiveVissimSCList()->VissimSCBySC_No(5)->TaskListID(), 7) << "the task is set";
}

TEST_F(CoreRun, StartDateThatDoesNotExistLeavesNoControllerOnAFreedCentralEntry) {
    // The list's initialization fails at every mavoInit, and the central is initialized again
    // each time: the entries the first controller was linked to are freed.
    Vissim().startDate = 20141399;
    supply_.centralObjectList = "<Obj><ID>1</ID><Stg><ZNr>1</ZNr><FNr>5</FNr></Stg></Obj>"
                                "<Obj><ID>2</ID><Stg><ZNr>1</ZNr><FNr>6</FNr></Stg></Obj>";
    StartUp({5, 6}, true);
    TVissimSCList* list = ActiveVissimSCList();
    ASSERT_FALSE(list->IsInit());
    ASSERT_EQ(list->Zentrale().Stgs().Count(), 2);
    for (uint32_t no : {5u, 6u}) {
        const TStgType* entry = list->VissimSCBySC_No(no)->StgType();
        bool current = entry == nullptr;
        for (int i = 0; i < list->Zentrale().Stgs().Count(); ++i)
            current |= list->Zentrale().Stgs().GetStgType(i) == entry;
        EXPECT_TRUE(current) << "controller " << no << " points to a freed entry";
    }
    EXPECT_EQ(list->VissimSCBySC_No(6)->StgType(), list->Zentrale().Stgs().GetStgType(1));
    mavoCalculate(5); // composes the wishes
    mavoCalculate(6);
    EXPECT_EQ(Payloads().size(), 2u);
    mavoCleanup(5);
    mavoCleanup(6);
    EXPECT_EQ(ActiveVissimSCList(), nullptr);
}

TEST_F(CoreRun, EveryUnusableAnswerFailsItsStepWithOneErrorLine) {
    supply_.objectList = Obj(1, "Sgr", "K1");
    Vissim().controllers[5].signalGroups = {1};
    struct Case {
        int status;
        std::string body;
        std::string line; // the error line, after "FEHLER: "
    };
    const std::vector<Case> cases = {
        // Quoted with the markup escaped: an error line holding XML is read as a fault document.
        {200, "<R>garbage</R>",
         "Unbrauchbare Antwort des VELX Servers: &lt;R&gt;garbage&lt;/R&gt;"},
        {200, "no xml at all", "Unbrauchbare Antwort des VELX Servers: no xml at all"},
        {502, "<html><body>\nBad Gateway\n</body></html>",
         "Unbrauchbare Antwort des VELX Servers: &lt;html&gt;&lt;body&gt; Bad Gateway "
         "&lt;/body&gt;&lt;/html&gt;"},
        {200, "", "Der Simulationsschritt von Signalcontroller 5 ist fehlgeschlagen"},
        {200, "<Fault><faultstring>kaputt</faultstring></Fault>", "kaputt"},
        {200, "<R>" + std::string(5000, 'x') + "</R>",
         "Unbrauchbare Antwort des VELX Servers: &lt;R&gt;" + std::string(397, 'x') + "..."},
    };
    std::atomic<const Case*> current = nullptr;
    UseProxy([&current](const std::string& path, const std::string&) {
        FaultProxy::Decision d;
        const Case* c = current;
        if (c && path.ends_with("putMessage")) {
            d.action = FaultProxy::Action::Answer;
            d.status = c->status;
            d.body = c->body;
        }
        return d;
    });
    StartUp({5});
    mavoCalculate(5); // a good step first
    ASSERT_EQ(Vissim().controllers[5].states[1], 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        current = &c;
        Vissim().controllers[5].states.clear();
        const int errorsBefore = ProtocolCount(" FEHLER: ");
        mavoCalculate(5);
        EXPECT_EQ(ProtocolCount(" FEHLER: "), errorsBefore + 1);
        EXPECT_EQ(ProtocolCount("FEHLER: " + c.line), 1) << ::testing::PrintToString(Protocol());
        EXPECT_TRUE(Vissim().controllers[5].states.empty()) << "nothing applied";
    }
    current = nullptr;
}

TEST_F(CoreRun, UnreadableConfigurationIsAnErrorAndIsNotRewrittenAtTheEnd) {
    // Without its file the controller has the built-in server, localhost:9081, which the core
    // would start beside the test program and leave running. Something answering there keeps
    // it from that; when the port is taken already, its holder answers or the start fails.
    sctest::TestServer onDefaultPort(nullptr, 9081);
    Vissim().controllers[5].signalGroups = {1};
    WriteConfig({5});
    const std::string whole = ReadText(dir_ / "config.xml");
    std::string deep;
    for (std::size_t i = 0; i < kMaxXMLDepth; ++i)
        deep += "<Tief>\n";
    for (std::size_t i = 0; i < kMaxXMLDepth; ++i)
        deep += "</Tief>";
    std::string negative = whole;
    negative.replace(negative.find("<ZNr>1</ZNr>"), 12, "<ZNr>-1</ZNr>");
    struct Case {
        const char* name;
        std::string content;
        std::string reason; // what the error line says after the file name
    };
    const Case cases[] = {
        {"not well-formed", whole.substr(0, whole.size() / 2), "XML: "},
        // The root and 64 elements inside it, one per line: the last one is too deep.
        {"too deep", "<MavoConfig>" + deep + whole.substr(whole.find("<VELXServerMode>")),
         "XML: elements nested deeper than 64 levels (line 64)"},
        // Not 65535: the server would be asked for another controller.
        {"negative ZNr", negative,
         "Das Element 'SignalControl/ZNr' hat keinen gültigen Wert: '-1' (Signalcontroller 5: "
         "ZNr und FNr dürfen nicht negativ sein)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(dir_ / "config.xml", std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        ReadDataFiles({5});
        mavoInit(5);
        mavoCalculate(5);
        EXPECT_EQ(ProtocolCount("FEHLER: Fehler in der Konfigurationsdatei("), 1)
            << ::testing::PrintToString(Protocol());
        // The controller's file as the simulator names it.
        EXPECT_EQ(
            ProtocolCount("FEHLER: Fehler in der Konfigurationsdatei(config.xml): " + c.reason), 1)
            << ::testing::PrintToString(Protocol());
        EXPECT_EQ(ProtocolCount("65535"), 0);
        mavoCleanup(5);
        EXPECT_EQ(ReadText(dir_ / "config.xml"), c.content) << "the user's file is left as it was";
        EXPECT_FALSE(std::filesystem::exists(dir_ / "config.xml.bak"));
    }
    for (const sctest::TestServer* server : {server_.get(), &onDefaultPort})
        for (const auto& r : server->requests())
            EXPECT_EQ(r.body.find("<ZNr>65535</ZNr>"), std::string::npos) << r.body;
}

TEST_F(CoreRun, HungServerFailsTheStepAfterThePanelTimeOut) {
    supply_.objectList = Obj(1, "Sgr", "K1");
    Vissim().controllers[5].signalGroups = {1};
    std::atomic<bool> hang = false;
    UseProxy([&hang](const std::string& path, const std::string&) {
        FaultProxy::Decision d;
        if (hang && path.ends_with("putMessage")) {
            d.action = FaultProxy::Action::Delay;
            d.delay = std::chrono::seconds(20);
        }
        return d;
    });
    StartUp({5});
    // The panel's time-out of 300 ms.
    ActiveVissimSCList()->SetTimeOut(300);
    hang = true;
    const auto start = std::chrono::steady_clock::now();
    mavoCalculate(5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(ProtocolCount(" FEHLER: "), 1) << ::testing::PrintToString(Protocol());
    EXPECT_TRUE(ProtocolHas("FEHLER: Fehler bei der Datenanforderung: "));
    EXPECT_TRUE(Vissim().controllers[5].states.empty());
    // The server answers again: so does the coupling.
    hang = false;
    mavoCalculate(5);
    EXPECT_EQ(Vissim().controllers[5].states[1], 1);
    EXPECT_EQ(ProtocolCount(" FEHLER: "), 1);
}

// A server that hangs in the middle of a run: the step waits the panel's time-out and stops the
// coupling ("Abbrechen"); every later request to that server, the central's step that still
// follows and the clean-up with the probe before stopping the server, gets a few seconds.
TEST_F(CoreRun, HungServerMidRunCostsOneTimeOutThenAFewSecondsPerRequest) {
    supply_.objectList = Obj(1, "Sgr", "K1");
    Vissim().controllers[5].signalGroups = {1};
    std::atomic<bool> hang = false;
    UseProxy([&hang](const std::string&, const std::string&) {
        FaultProxy::Decision d;
        if (hang) {
            d.action = FaultProxy::Action::Delay;
            d.delay = std::chrono::seconds(120);
        }
        return d;
    });
    constexpr int32_t kTimeOut = 6000;
    constexpr long kShort = TDMStgMavo::kAfterTimeOutMs;
    constexpr auto kMargin = std::chrono::milliseconds(2500);
    WriteConfig({5}, true);
    ReadDataFiles({5});
    // What the panel settings give the list at the first read-data-files.
    ActiveVissimSCList()->SetTimeOut(kTimeOut);
    mavoInit(5);
    coretest::Windows().panel->velxServerExit = true; // "VELX Server beim Beenden stoppen"
    coretest::Windows().answer = [](const coretest::ShownError&) { return TErrorAnswer::Stop; };
    mavoCalculate(5);
    ASSERT_EQ(Vissim().controllers[5].states[1], 1) << "a good step first";

    hang = true;
    auto start = std::chrono::steady_clock::now();
    mavoCalculate(5);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(kTimeOut + kShort - 100));
    EXPECT_LE(elapsed, std::chrono::milliseconds(kTimeOut + kShort) + kMargin);
    EXPECT_TRUE(ActiveVissimSCList()->StopSimu());
    // The controller's step and the central's, each as always.
    EXPECT_EQ(ProtocolCount("FEHLER: Fehler bei der Datenanforderung: "), 2)
        << ::testing::PrintToString(Protocol());
    EXPECT_EQ(ProtocolCount(" FEHLER: "), 2);

    const std::size_t sent = proxy_->Paths().size();
    start = std::chrono::steady_clock::now();
    mavoCleanup(5);
    elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(3 * kShort - 100));
    EXPECT_LE(elapsed, std::chrono::milliseconds(3 * kShort) + kMargin);
    const std::vector<std::string> paths = proxy_->Paths();
    ASSERT_EQ(paths.size(), sent + 3) << "the two exit messages and the probe";
    EXPECT_TRUE(paths.back().ends_with("getTaskList")) << "no exit without an answer";
    EXPECT_EQ(ActiveVissimSCList(), nullptr);
}

TEST_F(CoreRun, ATimeOutOfZeroIsTheDefaultAndIsKeptForTheSettings) {
    StartUp({5});
    TVissimSCList* list = ActiveVissimSCList();
    for (const int32_t value : {0, -1}) {
        list->SetTimeOut(value);
        EXPECT_EQ(list->TimeOut(), value) << "written back as it was";
        EXPECT_EQ(list->StgMavo().TimeOut(), TDMStgMavo::kDefaultTimeOutMs);
    }
    list->SetTimeOut(2500);
    EXPECT_EQ(list->StgMavo().TimeOut(), 2500);
}

} // namespace
