// Behaviours of the core that a run depends on: how error lines read, the central's failures,
// the signal group states, the callbacks the answer handling calls directly, and which servers
// the core probes, points to a data directory and stops.
#include "CoreRunFixture.h"
#include "core/VissimSC.h"
#include "core/VissimZentrale.h"
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using coretest::CoreRun;
using coretest::Obj;
using coretest::Vissim;

namespace {

// Probes of InitVELXService: a task list request for central 0, field device 0.
int Probes(const std::vector<sctest::RecordedRequest>& ARequests) {
    // Only a body with this exact identifier markup counts, so a request for any other central or
    // field device is not a probe. Callers compare counts, for example one probe per server, or
    // one extra probe before a stop.
    int n = 0;
    for (const auto& r : ARequests)
        if (r.path.ends_with("getTaskList") &&
            r.body.find("<StgKennung><ZNr>0</ZNr><FNr>0</FNr></StgKennung>") != std::string::npos)
            ++n;
    return n;
}

// Each case goes through logMsg at error level and must yield exactly one dialog. The shown text
// must become the only error file entry and must also appear in the last protocol line after its
// first 23 characters.
TEST_F(CoreRun, ErrorLinesShowTheFaultTextTheirCommentsAndReachTheErrorFile) {
    struct Case {
        std::string message;
        std::string shown;
        std::string details; // the dialog's detail lines, one per line
    };
    // The fault has two detail entries: the first with a number, a short message and a comment
    // holding a newline, the second with only a comment. The details join each entry's comment
    // with the newline dropped, one entry per line, so "eins\nzwei" and "drei" give
    // "einszwei\ndrei".
    const std::string fault = "<Fault><faultstring>F</faultstring><detail><E><No>12</No>"
                              "<ShortMessage>S</ShortMessage><Comment>eins\nzwei</Comment></E>"
                              "<E><Comment>drei</Comment></E></detail></Fault>";
    // With a numbered fault, the text in front of it is not shown. A fault without a number shows
    // only its faultstring, and text that cannot be read as a fault is shown as given.
    const std::vector<Case> cases = {
        {"Fehler bei der Simulation: " + fault, "Anwendungsfehler(12) in MAVO+: S",
         "einszwei\ndrei"},
        {"<Fault><faultstring>F</faultstring><detail><E><No>3</No></E></detail></Fault>", "F", ""},
        {"<soap:Envelope xmlns:soap='urn:s'><soap:faultstring>N</soap:faultstring>"
         "</soap:Envelope>",
         "N", ""},
        // The fault lies deeper than among the root's own children.
        {"<Envelope><Body><Fault><faultstring>F</faultstring></Fault></Body></Envelope>", "Fehler",
         ""},
        {"kein XML", "kein XML", "kein XML"},
        {"Text: <nicht wohlgeformt", "<nicht wohlgeformt", "Text: <nicht wohlgeformt"},
        {"<R>x</R> und mehr", "<R>x</R> und mehr", "<R>x</R> und mehr"},
        // A garbage answer's bytes are shown escaped, in the dialog, the file and the protocol.
        {"Fehler bei der Datenanforderung: \xFF\xFE", "Fehler bei der Datenanforderung: \\xFF\\xFE",
         "Fehler bei der Datenanforderung: \\xFF\\xFE"},
        {"HTTP 500: M\xFCnchen", "HTTP 500: M\\xFCnchen", "HTTP 500: M\\xFCnchen"},
        {"<Fault><faultstring>F\xC3</faultstring><detail><E><Comment>a\x80"
         "b</Comment></E>"
         "</detail></Fault>",
         "F\\xC3", "a\\x80b"},
        // Character references may stand for control characters.
        {"<Fault><faultstring>a&#27;[2Jb</faultstring></Fault>", "a\\x1B[2Jb", ""},
    };
    // The list this creates for controller 5, without a central, is the one that receives the
    // logMsg calls.
    StartUp({5});
    TVissimSCList* list = ActiveVissimSCList();
    // Must be on, or the error file stays empty, as the last block of this test shows.
    coretest::Windows().panel->showErrorInVissim = true; // "Fehler in VISSIM protokollieren"
    std::vector<std::pair<std::string, std::string>> dialogs;
    coretest::Windows().answer = [&dialogs](const coretest::ShownError& dialog) {
        dialogs.emplace_back(dialog.message, dialog.details);
        return TErrorAnswer::Continue;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Both records are cleared for each case, so the size checks see only that case's output.
        dialogs.clear();
        Vissim().errFile.clear();
        list->logMsg(lltError, c.message);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].first, c.shown);
        EXPECT_EQ(dialogs[0].second, c.details);
        EXPECT_EQ(Vissim().errFile, std::vector<std::string>{c.shown});
        EXPECT_EQ(Protocol().back().substr(23), " FEHLER: " + c.shown);
    }
    // Critical lines alike; warnings keep their text, open no dialog and stay out of the file.
    dialogs.clear();
    Vissim().errFile.clear();
    // The critical line accounts for the one dialog and the one error file entry checked below;
    // the warning adds to neither.
    list->logMsg(lltCritical, fault);
    list->logMsg(lltWarning, fault);
    coretest::Windows().answer = nullptr;
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].first, "Anwendungsfehler(12) in MAVO+: S");
    EXPECT_EQ(Vissim().errFile.size(), 1u);
    // The warning's protocol line keeps the raw fault markup, whereas error lines show the parsed
    // text.
    EXPECT_EQ(Protocol().back().substr(23), " WARNUNG: " + fault);
    // The leading multibyte bytes pass unchanged and only the final stray byte is escaped, so
    // escaping is decided byte by byte and is not applied to every high byte.
    list->logMsg(lltWarning, "Gr\xC3\xBC\xC3\x9F"
                             "e \xFF");
    EXPECT_EQ(Protocol().back().substr(23), " WARNUNG: Gr\xC3\xBC\xC3\x9F"
                                            "e \\xFF");
    // Without the menu item nothing reaches the error file.
    coretest::Windows().panel->showErrorInVissim = false;
    list->logMsg(lltError, "ohne Datei");
    // The count is still the one entry from the critical line: the error logged with the option
    // off added nothing.
    EXPECT_EQ(Vissim().errFile.size(), 1u);
}

// In each case the central's registration or initialization misbehaves, yet the step must still
// send exactly one central message. That message must begin with the case's head, and the number
// of attached controllers must match the case.
TEST_F(CoreRun, CentralFailuresAreReportedAndItsStepsAreSentAllTheSame) {
    struct Case {
        const char* name;
        std::function<void(coretest::Supply&)> prepare;
        std::string line; // a protocol line of the failure
        int entries;      // controllers attached
        std::string head; // the central's first run message begins with this
    };
    // addUnit answers with status 500, and no protocol line is checked for this case.
    const std::vector<Case> cases = {
        {"registration refused", [](coretest::Supply& s) { s.addUnitStatus = 500; }, "", 0, "-1 "},
        {"task number 0",
         [](coretest::Supply& s) {
             s.centralSetTaskReply = "<SetTaskResponse><ID>0</ID></SetTaskResponse>";
         },
         "Task-ID: 0", 0, "0 "},
        {"a number that is none",
         [](coretest::Supply& s) {
             // The second object's FNr is not a number, but the first object is still attached
             // (one entry) and the error line is written.
             s.centralObjectList = "<Obj><ID>1</ID><Stg><ZNr>1</ZNr><FNr>5</FNr></Stg></Obj>"
                                   "<Obj><ID>2</ID><Stg><ZNr>1</ZNr><FNr>x</FNr></Stg></Obj>";
         },
         "FEHLER: Fehler beim Initialisieren der Zentrale: ", 1, "70 "},
        {"no XML", [](coretest::Supply& s) { s.centralObjectList = "<Obj>"; },
         "FEHLER: Fehler beim Initialisieren der Zentrale: ", 0, "70 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The supply is reset so that one case's changes do not carry into the next; the server's
        // handler reads supply_ through the fixture.
        supply_ = coretest::Supply();
        c.prepare(supply_);
        StartUp({5}, true);
        TVissimSCList* list = ActiveVissimSCList();
        EXPECT_EQ(list->Zentrale().Stgs().Count(), c.entries);
        if (!c.line.empty()) {
            EXPECT_TRUE(ProtocolHas(c.line)) << ::testing::PrintToString(Protocol());
        }
        // The request count before the step is printed only when the assertion fails.
        const std::size_t sent = server_->requests().size();
        mavoCalculate(5);
        // The central's message: head and marker only.
        std::vector<std::string> central;
        for (const auto& r : server_->requests())
            if (r.path.ends_with("putMessage")) {
                const std::string p = coretest::Between(r.body, "<Msg>", "</Msg>");
                // Payloads ending in the marker are kept, and any in which the marker is followed
                // by another block are rejected, so only a message made of head and marker counts.
                if (p.ends_with("{\"Init\"}") && p.find("{\"Init\"}{") == std::string::npos)
                    central.push_back(p);
            }
        ASSERT_EQ(central.size(), 1u) << sent;
        // rfind at position 0 acts as a prefix check.
        EXPECT_EQ(central[0].rfind(c.head, 0), 0u) << central[0];
        // Cleanup and clearing the recorded requests give each case a fresh list and an empty
        // record.
        mavoCleanup(5);
        server_->ClearRequests();
    }
}

// The first central answer sets the wishes to level 3 and program 2. The fault answers that follow
// must leave the wishes as they are and be logged once per step. The last payload must still carry
// the first answer's values, with the final field as 1 where the answer had T.
TEST_F(CoreRun, CentralFaultAnswerChangesNoWish) {
    supply_.centralObjectList = "<Obj><ID>1</ID><Stg><ZNr>1</ZNr><FNr>5</FNr></Stg></Obj>";
    std::vector<std::string> replies = {
        "<R>{3;1;2;1;1;0;0;T}</R>", "<Fault><faultstring>Zentrale kaputt</faultstring></Fault>"};
    std::size_t step = 0;
    // min caps the index at 1, so every step from step 1 onward receives the fault.
    supply_.centralRun = [&](const std::string&) {
        return replies[std::min<std::size_t>(step, 1)];
    };
    StartUp({5}, true);
    mavoCalculate(5);
    step = 1;
    mavoCalculate(5);
    mavoCalculate(5);
    const TStgType* entry = ActiveVissimSCList()->Zentrale().Stgs().GetStgType(0);
    EXPECT_EQ(entry->WunschEbene(), 3);
    EXPECT_EQ(entry->WunschSignalProgramm(), 2);
    EXPECT_EQ(ProtocolCount("FEHLER: Zentrale kaputt"), 2);
    EXPECT_NE(Payloads().back().find("{3;1;2;1;1;0;0;1}"), std::string::npos) << Payloads().back();
}

// Each signal group gets one code from the table. Codes outside the table, such as 0, 99, -5, a
// letter or an empty field, all give state 4.
TEST_F(CoreRun, EverySignalGroupCodeGivesItsState) {
    const std::vector<std::pair<std::string, int32_t>> table = {
        {"48", 1},  {"51", 0},  {"3", 2},   {"12", 8},  {"6", 7},   {"15", 7},
        {"70", 7},  {"2", 10},  {"66", 10}, {"8", 9},   {"72", 9},  {"18", 12},
        {"82", 12}, {"24", 13}, {"60", 13}, {"88", 13}, {"32", 11}, {"96", 11},
        {"0", 4},   {"99", 4},  {"-5", 4},  {"x", 4},   {"", 4}};
    std::string codes;
    auto& sc = Vissim().controllers[5];
    // Signal group numbers are the table positions counted from 1, so the n-th code belongs to
    // group n.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto nr = static_cast<uint32_t>(i + 1);
        supply_.objectList += Obj(nr, "Sgr", "K" + std::to_string(nr));
        sc.signalGroups.push_back(nr);
        // The separator goes only between codes, giving "48/51/3/...", which the reply places in
        // its third block.
        codes += (i ? "/" : "") + table[i].first;
    }
    supply_.run = [codes](const std::string&) {
        return "<R>1:{1}{0,0,1,1}{" + codes + "}{}{}{}</R>";
    };
    StartUp({5});
    mavoCalculate(5);
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(sc.states[static_cast<uint32_t>(i + 1)], table[i].second)
            << "code '" << table[i].first << "'";
}

// Both decimal separators are accepted. Text that is not a single number, such as "x" or "1.2.3",
// reads as 0.
TEST_F(CoreRun, CycleSecondReadsAPointOrAComma) {
    const std::vector<std::pair<std::string, double>> table = {
        {"12.5", 12.5}, {"12,5", 12.5}, {"7", 7.0}, {"-0.5", -0.5}, {"x", 0.0}, {"1.2.3", 0.0}};
    std::size_t step = 0;
    // step is captured by reference and advanced by the loop, so each calculate sees the next
    // table row.
    supply_.run = [&](const std::string&) {
        return "<R>1:{" + table[step].first + "}{0,0,1,1}{}{}{}{}</R>";
    };
    // With no signal groups the code block stays empty, and only the cycle second matters.
    Vissim().controllers[5].signalGroups = {};
    StartUp({5});
    for (step = 0; step < table.size(); ++step) {
        mavoCalculate(5);
        EXPECT_DOUBLE_EQ(Vissim().controllers[5].cycleSecond, table[step].second)
            << table[step].first;
    }
}

TEST_F(CoreRun, SetStateAndRecordValueCallbacksThatFailOrAreMissing) {
    supply_.objectList = Obj(1, "Sgr", "K1") + Obj(2, "Sgr", "K2") + Obj(31, "Pha", "P1") +
                         Obj(32, "Pha", "P2") + Obj(20, "APWert", "AP20");
    Vissim().controllers[5].signalGroups = {1, 2};
    supply_.run = [](const std::string&) {
        // The reply carries cycle second 7.5, a block whose last value is read as program 4, codes
        // 48/3 for groups 1 and 2, then three record values in the last two blocks. The three
        // values match the three error lines expected when the writer is missing.
        return std::string("<R>1:{7.5}{0,0,1,4}{48/3}{}{5/6}{9}</R>");
    };
    StartUp({5});
    // SG_SetState raises: the handling of the answer ends; what came before it stays.
    Vissim().failSetState = true;
    // failSetState is reset right after this step, so it affects only that one step.
    mavoCalculate(5);
    Vissim().failSetState = false;
    EXPECT_TRUE(Vissim().controllers[5].states.empty());
    EXPECT_EQ(Vissim().controllers[5].cycleSecond, 7.5) << "the cycle second came first";
    EXPECT_EQ(Vissim().controllers[5].programNumber, 4);
    EXPECT_EQ(ProtocolCount("FEHLER: Fehler bei der Simulation: SG_SetState failed"), 1);
    TVissimSC* sc = ActiveVissimSCList()->VissimSCBySC_No(5);
    EXPECT_EQ(sc->PhaList().GetMavoValue(0)->ReadValue(), 0) << "phases come after the states";

    // SG_SetState missing: the same; SC_WriteRecordValue missing: one line per value.
    mavoInitVissimFkt(302, nullptr);
    mavoInitVissimFkt(206, nullptr);
    mavoCalculate(5);
    // The count is cumulative over the protocol and the search text also matches the earlier
    // "SG_SetState failed" line: one line comes from the raising call and one from the missing
    // callback.
    EXPECT_EQ(ProtocolCount("FEHLER: Fehler bei der Simulation: SG_SetState"), 2);
    EXPECT_EQ(ProtocolCount("FEHLER: Fehler beim Setzen der WTT-Werte: SC_WriteRecordValue"), 3)
        << "two phase values and one AP value";
}

TEST_F(CoreRun, OneServerStartPerServerAndTheDataDirectoryOnlyForTheFirstController) {
    serverMode_ = 0; // the file mode: the data directory is set
    // The second server answers setTask with ID 8 and putMessage with a minimal step reply; other
    // paths get an empty default reply.
    sctest::TestServer second([](const sctest::RecordedRequest& r) {
        sctest::ScriptedReply reply;
        if (r.path.ends_with("setTask"))
            reply.body = "<SetTaskResponse><ID>8</ID></SetTaskResponse>";
        if (r.path.ends_with("putMessage")) reply.body = "<R>1:{1}{0}{}{}{}{}</R>";
        return reply;
    });
    // Only controller 7 uses the second server; controllers 5 and 6 use the fixture's server
    // through ServerPort().
    portOf_[7] = second.port();
    StartUp({5, 6, 7});
    EXPECT_EQ(Probes(server_->requests()), 1) << "5 and 6 share one server";
    EXPECT_EQ(Probes(second.requests()), 1);
    // The count is taken only on the fixture's server, which is where controller 5 goes.
    EXPECT_EQ(Requests("setDataDir").size(), 1u) << "the first controller's server";
    for (const auto& r : second.requests())
        EXPECT_FALSE(r.path.ends_with("setDataDir"));
}

TEST_F(CoreRun, AFailedServerStartIsTriedAgainByTheNextController) {
    // A command that cannot start, so every start attempt fails.
    serverCommand_ = "/nonexistent/javaw -jar " + (dir_ / "fehlt.jar").string();
    int unused = 0;
    {
        // The block's end destroys this server, so the port it held is free by the time the
        // controllers try it.
        sctest::TestServer gone;
        unused = gone.port(); // nothing listens there any more
    }
    portOf_[5] = portOf_[6] = unused;
    StartUp({5, 6});
    // Two error lines show that controller 6 tries the start again rather than relying on
    // controller 5's failed attempt.
    EXPECT_EQ(ProtocolCount("FEHLER: Fehler beim Initialisieren des VELX Servers: "), 2)
        << ::testing::PrintToString(Protocol());
}

TEST_F(CoreRun, ServersAreStoppedAtTheLastCleanupOnlyWithThePanelOption) {
    // Both option values run in one test, and each pass starts a new pair of controllers after the
    // previous cleanup.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        StartUp({5, 6});
        // "VELX Server beim Beenden stoppen"
        coretest::Windows().panel->velxServerExit = stop;
        // After controller 5 is cleaned up the list still holds controller 6, so no exit is sent
        // yet.
        mavoCleanup(5);
        EXPECT_TRUE(Requests("executeExit").empty()) << "not before the last controller";
        // Probes so far, so the next check sees only the probes added by the last cleanup.
        const int probes = Probes(server_->requests());
        mavoCleanup(6);
        EXPECT_EQ(Requests("executeExit").size(), stop ? 1u : 0u);
        // With the option on, the last cleanup probes once before it exits; with the option off it
        // neither probes nor exits.
        EXPECT_EQ(Probes(server_->requests()), probes + (stop ? 1 : 0)) << "probed first";
        server_->ClearRequests();
    }
}

} // namespace
