// Runtime warnings, the error file and the summary at unload.
#include "ControllerFixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

using namespace ctltest;

namespace {

class ErrorReporting : public ControllerTest {
  protected:
    // Creates and initializes buffers 5 and 6, so the core is loaded and its callbacks can name
    // either controller.
    void SetUp() override {
        ControllerTest::SetUp();
        ASSERT_EQ(Cmd(0, 5), 1);
        ASSERT_EQ(Cmd(0, 6), 1);
        ASSERT_EQ(Cmd(2, 5), 1);
        ASSERT_EQ(Cmd(2, 6), 1);
    }
    // The simulator's end of the run: the library unloads the core, and the host may unload the
    // library (an initialized core keeps it loaded).
    void EndOfRun() {
        // Cleaning up both controllers brings the initialized count to zero and unloads the core.
        // The runtime-warning summary box is then expected once the library itself is unloaded.
        ASSERT_EQ(Cmd(4, 5), 1);
        ASSERT_EQ(Cmd(4, 6), 1);
        Unload();
    }
};

TEST_F(ErrorReporting, FirstWarningCreatesTheFileWithItsHeader) {
    EXPECT_FALSE(FileExists(kErrorFile));
    // The buffer is preset so the test can see that a status-1 read leaves the text untouched.
    // After the first warning the status is 2 and the text holds the error file name.
    char name[256] = "unchanged";
    int32_t status = 0;
    ASSERT_EQ(GetResult(10, 5, 0, &status, name), 1);
    EXPECT_EQ(status, 1);
    EXPECT_STREQ(name, "unchanged");

    DuringCalculate([](TLookup lookup) {
        EXPECT_EQ(Callback<TSG_SetState>(lookup, 302)(5, 17, 3, 0), 0);
        // The repeated call for the same signal group adds no second line. The file starts with
        // the "LSA 5" header written with the first warning.
        EXPECT_EQ(Callback<TSG_SetState>(lookup, 302)(5, 17, 3, 0), 0);
    });
    ASSERT_EQ(Cmd(3, 5), 1);
    EXPECT_EQ(ReadFile(kErrorFile),
              "LSA 5\nFunktion SG_SetState:\nSignalgruppennummer 17 unbekannt!\n");
    ASSERT_EQ(GetResult(10, 5, 0, &status, name), 1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(std::string(name), kErrorFile);
    EXPECT_TRUE(Rec().boxes.empty()) << "warnings show no box and set no flag";
}

TEST_F(ErrorReporting, OneWarningPerControllerKindAndNumber) {
    // Each pair of controller, object kind and number is reported once, whether it comes from a
    // callback or from ControllerGetValue. The five lines below share one header.
    ASSERT_EQ(Set(2001, 5, 1, 3), 1);
    DuringCalculate([](TLookup lookup) {
        Callback<TSG_CurrentState>(lookup, 303)(5, 9); // warning
        Callback<TSG_MinimumRed>(lookup, 306)(5, 9);   // same pair: nothing
        Callback<TDet_Presence>(lookup, 403)(5, 9);    // detector 9: warning
        Callback<TSG_CurrentState>(lookup, 303)(6, 9); // other controller: warning
        Callback<TSG_Defined>(lookup, 301)(5, 10);     // never reported
        Callback<TDet_Defined>(lookup, 401)(5, 10);    // never reported
    });
    ASSERT_EQ(Cmd(3, 5), 1);
    // Signal group 9 of controller 5 was already reported during the calculate, so this read adds
    // no line.
    EXPECT_EQ(Get(2002, 5, 9), -12345); // reported already, not created
    EXPECT_EQ(Get(201, 6, 2), -12345);  // controller 6, signal group 2: new pair
    EXPECT_EQ(Get(3011, 6, 9), -12345); // controller 6, detector 9: new pair
    EXPECT_EQ(ReadFile(kErrorFile),
              "LSA 5\n"
              "Funktion SG_CurrentState:\nSignalgruppennummer 9 unbekannt!\n"
              "Funktion Det_Presence:\nDetektornummer 9 unbekannt!\n"
              "Funktion SG_CurrentState:\nSignalgruppennummer 9 unbekannt!\n"
              "Funktion ControllerGetValue:\nSignalgruppennummer 2 unbekannt!\n"
              "Funktion ControllerGetValue:\nDetektornummer 9 unbekannt!\n");
}

// Objects that do not exist give these defaults: 0 for the signal-group calls, -1 or -1.0 for the
// detector calls, and an empty name. None of them shows a box.
TEST_F(ErrorReporting, UnknownObjectsGiveTheCallbackDefaults) {
    DuringCalculate([](TLookup lookup) {
        EXPECT_EQ(Callback<TSG_Defined>(lookup, 301)(5, 99), 0);
        EXPECT_EQ(Callback<TSG_CurrentState>(lookup, 303)(5, 99), 0);
        EXPECT_EQ(Callback<TSG_DesiredState>(lookup, 305)(5, 99), 0);
        EXPECT_EQ(Callback<TSG_CurrentDuration>(lookup, 304)(5, 99), 0.0);
        EXPECT_EQ(Callback<TDet_Defined>(lookup, 401)(5, 99), 0);
        EXPECT_EQ(Callback<TDet_Detection>(lookup, 402)(5, 99), -1);
        EXPECT_EQ(Callback<TDet_FrontEndTime>(lookup, 406)(5, 99, 1), -1.0);
        EXPECT_EQ(Callback<TDet_GapTime>(lookup, 411)(5, 99), -1.0);
        EXPECT_EQ(Callback<TDet_Type>(lookup, 416)(5, 99), -1);
        EXPECT_STREQ(Callback<TGetDetName>(lookup, 10005)(5, 5000), "");
        EXPECT_EQ(Callback<TGetSGDetNr>(lookup, 10004)(5, 1000), -1);
    });
    ASSERT_EQ(Cmd(3, 5), 1);
    EXPECT_TRUE(Rec().boxes.empty());
}

TEST_F(ErrorReporting, UnknownControllerInCallbacks) {
    // Every callback that names a controller selects its buffer first.
    struct Result {
        double value;
        double expected;
    };
    std::vector<Result> results;
    DuringCalculate([&](TLookup lookup) {
        const uint32_t sc = 42;
        results = {
            {Callback<TSC_CycleSecond>(lookup, 201)(sc), 0.0},
            {static_cast<double>(Callback<TSC_SetCycleSecond>(lookup, 202)(sc, 1.0)), 0},
            {static_cast<double>(Callback<TSC_ReadInputChannel>(lookup, 207)(sc, 1)), -1},
            {static_cast<double>(Callback<TSC_Debug_Mode>(lookup, 209)(sc)), -1},
            {static_cast<double>(Callback<TSG_SetState>(lookup, 302)(sc, 1, 1, 0)), 0},
            {static_cast<double>(Callback<TDet_Defined>(lookup, 401)(sc, 1)), -1},
            {static_cast<double>(Callback<TDet_Presence>(lookup, 403)(sc, 1)), -1},
            {Callback<TDet_VehSpeed>(lookup, 412)(sc, 1), -1.0},
            {static_cast<double>(Callback<TGetObjectCount>(lookup, 10001)(sc)), 0},
            {static_cast<double>(Callback<TGetSGDetNr>(lookup, 10003)(sc, 0)), -1},
        };
    });
    // The flag set by these callbacks makes the very command 3 that ran them return 0.
    EXPECT_EQ(Cmd(3, 5), 0) << "the unknown controller set the error flag";
    ASSERT_EQ(results.size(), 10u);
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].value, results[i].expected) << i;
    EXPECT_EQ(Rec().boxes.size(), 10u);
    EXPECT_EQ(Get(10, 5), 3);
}

TEST_F(ErrorReporting, DestroyedBufferIsUnknownToCallbacks) {
    // After cleanup, controller 6's buffer is gone, so the callback fails exactly as it would for
    // an unknown number.
    ASSERT_EQ(Cmd(4, 6), 1);
    DuringCalculate([](TLookup lookup) { Callback<TSC_CycleTime>(lookup, 203)(6); });
    EXPECT_EQ(Cmd(3, 5), 0);
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_NE(Rec().boxes[0].text.find("SC No. 6 not found!"), std::string::npos);
}

TEST_F(ErrorReporting, SummaryAtUnloadNamesTheLibrary) {
    // One unknown signal group is enough to produce the single summary box at the end of the run.
    EXPECT_EQ(Get(2002, 5, 3), -12345);
    EndOfRun();
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_EQ(Rec().boxes[0].text, "In der LSA-Steuerungs-DLL " + kControllerLibrary +
                                       " sind Laufzeitwarnungen aufgetreten. Siehe " + kErrorFile +
                                       "!\n");
}

TEST_F(ErrorReporting, NoWarningsNoSummary) {
    EndOfRun();
    EXPECT_TRUE(Rec().boxes.empty());
}

TEST_F(ErrorReporting, RunNumberBecomesPartOfTheFileName) {
    // Run number 3 turns the file name into the error file name plus "_3". The summary box still
    // names the plain file.
    ASSERT_EQ(Set(8, 0, 0, 3), 1);
    EXPECT_EQ(Get(201, 5, 3), -12345);
    EXPECT_TRUE(FileExists(kErrorFile + "_3"));
    EXPECT_FALSE(FileExists(kErrorFile));
    EndOfRun();
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_NE(Rec().boxes[0].text.find("Siehe " + kErrorFile + "!"), std::string::npos);
}

TEST_F(ErrorReporting, CoreMessagesGoToTheFileOrTheScreen) {
    DuringCalculate([](TLookup lookup) {
        // Callback 701 writes to the error file and 702 shows a box, and neither raises the status
        // beyond 2. The 8-bit text is expected in the box as the string compared below.
        Callback<TScreenMessage>(lookup, 701)("in die Datei\n");
        Callback<TScreenMessage>(lookup, 702)("Gr\xFC\xDF"
                                              "e"); // 8-bit text, code page 1252
        EXPECT_FALSE(Callback<TIsConsoleMode>(lookup, 703)());
        EXPECT_EQ(Callback<TProcessSimRunID>(lookup, 704)(), 0);
    });
    ASSERT_EQ(Cmd(3, 5), 1);
    ASSERT_EQ(Rec().boxes.size(), 1u);
    EXPECT_EQ(Rec().boxes[0].text, "Grüße");
    EXPECT_EQ(ReadFile(kErrorFile), "LSA 5\nin die Datei\n");
    EXPECT_EQ(Get(10, 5), 2) << "screen messages set no flag";

    // After console mode is switched on, 702 appends to the error file and shows no new box.
    ASSERT_EQ(Set(7, 0, 0, 1), 1);
    DuringCalculate([](TLookup lookup) {
        Callback<TScreenMessage>(lookup, 702)("auf die Konsole\n");
        EXPECT_TRUE(Callback<TIsConsoleMode>(lookup, 703)());
    });
    ASSERT_EQ(Cmd(3, 5), 1);
    EXPECT_EQ(Rec().boxes.size(), 1u);
    EXPECT_EQ(ReadFile(kErrorFile), "LSA 5\nin die Datei\nauf die Konsole\n");
}

TEST_F(ErrorReporting, UnwritableDirectoryIsReportedAndRetried) {
#ifdef _WIN32
    const bool privileged = true; // a read-only attribute does not keep files out of a folder
#else
    const bool privileged = geteuid() == 0;
#endif
    // Neither root nor the Windows read-only attribute keeps files out of a folder, so in those
    // cases a directory with the file's name makes opening fail. Otherwise the folder is made
    // read-only.
    if (privileged) {
        // root writes everywhere; make the name a directory instead so that opening fails.
        std::filesystem::create_directory(dir_ / kErrorFile);
    } else {
#ifndef _WIN32
        chmod(dir_.c_str(), 0500);
#endif
    }
    EXPECT_EQ(Get(201, 5, 1), -12345);
    EXPECT_EQ(Get(201, 5, 2), -12345);
    ASSERT_EQ(Rec().boxes.size(), 2u);
    // Each failed open shows a box that carries the lost message, and the next warning tries to
    // open the file again. That gives two boxes and status 3.
    EXPECT_EQ(Rec().boxes[0].text,
              "Die Fehlermeldungsdatei " + kErrorFile +
                  " ließ sich nicht öffnen. Folgende "
                  "Meldung sollte geschrieben werden:\nFunktion ControllerGetValue:\n"
                  "Signalgruppennummer 1 unbekannt!\n");
    EXPECT_NE(Rec().boxes[1].text.find("Signalgruppennummer 2"), std::string::npos);
    EXPECT_EQ(Get(10, 5), 3);
#ifndef _WIN32
    // Write permission is restored so TearDown can delete the folder.
    chmod(dir_.c_str(), 0700);
#endif
}

} // namespace
