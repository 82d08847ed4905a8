// The configuration library's exports as the simulator drives them: the real library, loaded by
// file name, with texts in the 8-bit code page.
#include "abi/Export.h"
#include "abi/HostHooks.h"
#include "platform/DynLib.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "tests/common/Env.h"
#include "tests/common/TempDir.h"
#include "tests/config_gui/RenumberingCases.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {
// How the test answers the library's signal group dialog; empty: the library answers its windows
// itself (nobody can, so they close as with "Abbrechen").
std::function<int(QDialog&)> gGroupDialog;
} // namespace

// The library hands its modal windows to this program (Qt is one shared copy in the process).
MAVO_EXPORT int config_gui_modal_hook(void* ADialog) {
    auto* dialog = static_cast<QDialog*>(ADialog);
    if (!gGroupDialog || dialog->objectName() != QLatin1String("DlgVissimSgr")) return -1;
    return gGroupDialog(*dialog);
}

namespace {

using TSetValue = int (*)(unsigned, unsigned, unsigned, unsigned, int, double, const char*);
using TGetValue = int (*)(unsigned, unsigned, unsigned, unsigned, int*, double*, char*);
using TCommand = int (*)(unsigned, unsigned);

constexpr unsigned kSc = 101;
// A value the library must not write over.
constexpr int kUntouchedInt = -777;
constexpr double kUntouchedReal = -777.5;
const std::string kUntouchedText = "untouched";

// One loading of the library, unloaded at the end of the test: every test starts with a fresh
// root object.
class DlgExports : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        lib_ = platform::LoadLibraryByName(VISSIM2MAVODLG_PATH, &error);
        ASSERT_NE(lib_, nullptr) << error;
        set_ = reinterpret_cast<TSetValue>(platform::GetExport(lib_, "SignalGUISetValue"));
        get_ = reinterpret_cast<TGetValue>(platform::GetExport(lib_, "SignalGUIGetValue"));
        command_ = reinterpret_cast<TCommand>(platform::GetExport(lib_, "SignalGUIExecuteCommand"));
        ASSERT_TRUE(set_ && get_ && command_);
    }
    void TearDown() override {
        gGroupDialog = nullptr;
        if (lib_) platform::FreeLibraryHandle(lib_);
    }

    int Set(unsigned type, unsigned idx1, int value, const char* text = nullptr,
            unsigned sc = kSc) {
        return set_(type, sc, idx1, 0, value, 0.0, text);
    }
    int Command(unsigned number, unsigned sc = kSc) { return command_(number, sc); }

    struct Answer {
        int result;
        int value = kUntouchedInt;
        double real = kUntouchedReal;
        std::string text = kUntouchedText;
    };
    Answer Get(unsigned type, unsigned idx1, unsigned sc = kSc) {
        Answer a{0};
        std::vector<char> buffer(4096, '\0');
        std::memcpy(buffer.data(), kUntouchedText.c_str(), kUntouchedText.size() + 1);
        a.result = get_(type, sc, idx1, 0, &a.value, &a.real, buffer.data());
        a.text = buffer.data();
        return a;
    }

    // Command 0, the input file and path and signal groups 1 "K1" and 2 "K2".
    void Announce() {
        ASSERT_EQ(Command(0), 1);
        ASSERT_EQ(Set(101, 0, 0, "Netz.inp"), 1);
        ASSERT_EQ(Set(102, 0, 0, dir_.Path().c_str()), 1);
        for (int no : {1, 2}) {
            ASSERT_EQ(Set(301, 0, no), 1);
            ASSERT_EQ(Set(302, static_cast<unsigned>(no), 0, ("K" + std::to_string(no)).c_str()),
                      1);
        }
    }

    testutil::TempDir dir_{"dlg-exports"};
    platform::LibHandle lib_ = nullptr;
    TSetValue set_ = nullptr;
    TGetValue get_ = nullptr;
    TCommand command_ = nullptr;
};

TEST_F(DlgExports, EveryCallForAControllerNotCreatedAnswersZero) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(Set(101, 0, 0, "Netz.inp"), 0);
    const Answer a = Get(101, 0);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.text, kUntouchedText);
    for (unsigned command : {1u, 2u, 3u, 4u, 7u})
        EXPECT_EQ(Command(command), 0) << command;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unbekannter Signalcontroler (101) in SignalGUISetValue"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Unbekannter Signalcontroler (101) in SignalGUIGetValue"), std::string::npos)
        << err;

    EXPECT_EQ(Command(0), 1);
    EXPECT_EQ(Command(0), 1); // a second creation keeps the record
    EXPECT_EQ(Set(101, 0, 0, "Netz.inp"), 1);
    EXPECT_EQ(Get(101, 0).text, "Netz.inp");
}

TEST_F(DlgExports, SetValueByType) {
    ASSERT_EQ(Command(0), 1);
    ASSERT_EQ(Set(301, 0, 5), 1);
    struct Case {
        unsigned type;
        unsigned idx1;
        int value;
        const char* text;
        int expected;
    };
    const Case cases[] = {
        {101, 0, 0, "Netz.inp", 1}, {102, 0, 0, "/daten/", 1},  {111, 0, 0, nullptr, 1},
        {112, 0, 0, nullptr, 1},    {113, 0, 0, nullptr, 1},    {201, 1, 0, "k101.xml", 1},
        {201, 2, 0, "zwei.dat", 1}, {201, 3, 0, "drei.dat", 0}, {201, 0, 0, "null.dat", 0},
        {301, 0, 7, nullptr, 1},    {302, 5, 0, "K5 Nord", 1},  {302, 9, 0, "K9", 0},
        {999, 0, 0, nullptr, 0},    {2011, 1, 5, nullptr, 0},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_EQ(Set(c.type, c.idx1, c.value, c.text), c.expected) << c.type << "/" << c.idx1;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unbekannter Typ (999) in SignalGUISetValue"), std::string::npos) << err;
    EXPECT_NE(err.find("Unbekannter Typ (2011) in SignalGUISetValue"), std::string::npos) << err;
    // 201 with another index wrote nothing: the data files are those of index 1 and 2.
    EXPECT_EQ(Get(201, 1).text, "k101.xml");
    EXPECT_EQ(Get(201, 2).text, "zwei.dat");
    EXPECT_EQ(Get(302, 5).text, "K5 Nord");
    EXPECT_EQ(Get(302, 7).text, "");
}

TEST_F(DlgExports, GetValueByType) {
    Announce();
    ASSERT_EQ(Set(201, 1, 0, "k101.xml"), 1);
    struct Case {
        unsigned type;
        unsigned idx1;
        int result;
        int value;
        double real;
        std::string text;
    };
    const int u = kUntouchedInt;
    const double r = kUntouchedReal;
    const std::string t = kUntouchedText;
    const Case cases[] = {
        {101, 0, 1, u, r, "Netz.inp"},
        {102, 0, 1, u, r, dir_.Path()},
        {201, 1, 1, u, r, "k101.xml"},
        {201, 2, 1, u, r, ""},
        {201, 3, 0, u, r, t},
        {202, 0, 1, u, 0.0, t},
        {301, 42, 1, 42, r, t},
        {302, 2, 1, u, r, "K2"},
        {302, 3, 0, u, r, t},
        // The times of a group the simulator registered are the defaults.
        {311, 1, 1, u, 3.0, t},
        {312, 1, 1, u, 0.0, t},
        {313, 1, 1, u, 5.0, t},
        {314, 1, 1, u, 0.0, t},
        {315, 1, 1, u, 2.0, t},
        {316, 1, 1, u, 0.0, t},
        {311, 9, 0, u, r, t},
        {316, 9, 0, u, r, t},
        // Unchanged groups keep their number, every time they are asked for.
        {321, 2, 1, 2, r, t},
        {321, 2, 1, 2, r, t},
        {321, 9, 1, 0, r, t},
        {331, 0, 1, 0, r, t},
        {332, 0, 0, u, r, t},
        {999, 0, 0, u, r, t},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        const Answer a = Get(c.type, c.idx1);
        EXPECT_EQ(a.result, c.result) << c.type << "/" << c.idx1;
        EXPECT_EQ(a.value, c.value) << c.type << "/" << c.idx1;
        EXPECT_EQ(a.real, c.real) << c.type << "/" << c.idx1;
        EXPECT_EQ(a.text, c.text) << c.type << "/" << c.idx1;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unbekannter Typ (999) in SignalGUIGetValue"), std::string::npos) << err;
}

TEST_F(DlgExports, AnEmptyDataFileNameStandsForTheInputFileWithVelxEnding) {
    Announce();
    ASSERT_EQ(Set(201, 1, 0, ""), 1);
    EXPECT_EQ(Get(201, 1).text, "Netz.inp.VELX");
    // A name of its own stays as it is.
    ASSERT_EQ(Set(201, 1, 0, "eigene.xml"), 1);
    EXPECT_EQ(Get(201, 1).text, "eigene.xml");
}

TEST_F(DlgExports, RegisteringGroupsAndNumberingNewOnes) {
    ASSERT_EQ(Command(0), 1);
    for (int no : {2, 5, 5})
        ASSERT_EQ(Set(301, 0, no), 1);
    // 5 twice is one group, and neither is new.
    EXPECT_EQ(Get(331, 0).value, 0);
    EXPECT_EQ(Get(321, 5).value, 5);
    // 0 creates a new group above the highest number.
    ASSERT_EQ(Set(301, 0, 0), 1);
    ASSERT_EQ(Set(301, 0, 0), 1);
    EXPECT_EQ(Get(331, 0).value, 2);
    EXPECT_EQ(Get(332, 0).value, 6);
    EXPECT_EQ(Get(332, 1).value, 7);
    // Past the last new group: nothing.
    const Answer past = Get(332, 2);
    EXPECT_EQ(past.result, 0);
    EXPECT_EQ(past.value, kUntouchedInt);
    // New groups are no renumbered old ones, and they have an empty name and default times.
    EXPECT_EQ(Get(321, 6).value, 0);
    EXPECT_EQ(Get(302, 6).text, "");
    EXPECT_EQ(Get(313, 7).real, 5.0);
}

TEST_F(DlgExports, CommandsAndDialogsWithoutAPersonToAnswer) {
    Announce();
    ASSERT_EQ(Set(201, 1, 0, "k101.xml"), 1);
    EXPECT_EQ(Command(4), 1);
    EXPECT_EQ(Command(5), 0);
    EXPECT_EQ(Command(1), 1); // a missing file: defaults
    for (unsigned dialog : {2u, 3u}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Command(dialog), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("(Signalcontrol: 101)"), std::string::npos) << err;
        EXPECT_NE(err.find("Abbrechen"), std::string::npos) << err;
    }
    // Cancelled: no configuration file, the groups as they were.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "k101.xml"));
    EXPECT_EQ(Get(201, 1).text, "k101.xml");
    EXPECT_EQ(Get(321, 1).value, 1);
    EXPECT_EQ(Get(321, 2).value, 2);
    EXPECT_EQ(Get(331, 0).value, 0);
}

TEST_F(DlgExports, ReadingTheConfigurationFile) {
    Announce();
    ASSERT_EQ(Set(201, 1, 0, "k101.xml"), 1);
    EXPECT_EQ(Command(1), 1) << "a missing file gives the defaults";
    dir_.Write("k101.xml", "<MavoConfig><SignalControl><SCNr>101</SCNr></SignalControl>");
    EXPECT_EQ(Command(1), 0) << "a file that is no XML cannot be read";
    dir_.Write("k101.xml", "<MavoConfig><SignalControl><SCNr>101</SCNr><ZNr>3</ZNr>"
                           "</SignalControl></MavoConfig>");
    EXPECT_EQ(Command(1), 1);

    // One unusable value: the simulator learns that the file cannot be used as it is, and the
    // protocol names the element; so does the dialog, which without a display writes its message
    // to standard error and closes as "Abbrechen", leaving the file alone.
    const std::string half = "<MavoConfig><SignalControl><SCNr>101</SCNr><ZNr>3</ZNr>"
                             "<RelKnoten></RelKnoten></SignalControl></MavoConfig>";
    const std::string file = dir_.Write("k101.xml", half);
    const std::string named = "Das Element 'SignalControl/RelKnoten' hat keinen gültigen Wert: ''";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Command(1), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(named), std::string::npos) << err;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Command(2), 1);
    err = testing::internal::GetCapturedStderr();
    // The library names the file as it reaches it (with the system's path delimiter).
    EXPECT_NE(err.find("k101.xml' enthält ungültige Werte:"), std::string::npos) << err;
    EXPECT_NE(err.find("Die Konfigurationsdatei '"), std::string::npos) << err;
    EXPECT_NE(err.find(named), std::string::npos) << err;
    EXPECT_NE(err.find("Abbrechen"), std::string::npos) << err;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), half);
    EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
}

// Texts travel in the host's code page (1252 here): the input path names a folder with "ß",
// and the file in it is found.
TEST_F(DlgExports, TextsCrossInTheHostsCodePage) {
    ASSERT_EQ(Command(0), 1);
    const std::string folder = dir_ / "Stra\xC3\x9F"
                                      "e"; // UTF-8 on disk
    std::filesystem::create_directory(platform::PathFromUtf8(folder));
    {
        std::FILE* f = platform::OpenFile(folder + "/k.xml", "w");
        ASSERT_NE(f, nullptr);
        std::fputs("no xml", f);
        std::fclose(f);
    }
    const std::string ansiFolder = dir_ / "Stra\xDF"
                                          "e";
    ASSERT_EQ(Set(102, 0, 0, ansiFolder.c_str()), 1);
    ASSERT_EQ(Set(201, 1, 0, "k.xml"), 1);
    // The unreadable file is found only under the converted name.
    EXPECT_EQ(Command(1), 0);
    EXPECT_EQ(Get(102, 0).text, ansiFolder);
    ASSERT_EQ(Set(301, 0, 1), 1);
    ASSERT_EQ(Set(302, 1, 0, "\xC4nderung \xB0"), 1);
    EXPECT_EQ(Get(302, 1).text, "\xC4nderung \xB0");
}

TEST_F(DlgExports, UnloadingFreesTheRecords) {
    ASSERT_EQ(Command(0), 1);
    ASSERT_EQ(Set(101, 0, 0, "Netz.inp"), 1);
    platform::FreeLibraryHandle(lib_);
    lib_ = nullptr;
    SetUp();
    EXPECT_EQ(Get(101, 0).result, 0);
}

// The simulator asks for each of its groups what became of it: every group it is told about
// once, under the number it knew, whatever the order of its questions; and the next exchange
// (a dialog opened again) finds the groups under their new numbers.
TEST_F(DlgExports, RenumberingsInTheSignalGroupDialogReachTheSimulator) {
    unsigned sc = 200;
    for (const renumbering::TCase& c : renumbering::Cases()) {
        for (const bool ascending : {true, false}) {
            ++sc;
            const std::string what = std::string(c.name) + (ascending ? ", 1 2 3" : ", 3 2 1");
            ASSERT_EQ(Command(0, sc), 1);
            for (int no : {1, 2, 3}) {
                ASSERT_EQ(Set(301, 0, no, nullptr, sc), 1);
                ASSERT_EQ(
                    Set(302, static_cast<unsigned>(no), 0, ("K" + std::to_string(no)).c_str(), sc),
                    1);
            }
            gGroupDialog = [&c](QDialog& d) { return renumbering::PlayAndConfirm(d, c.steps); };
            ASSERT_EQ(Command(3, sc), 1) << what;
            const std::vector<unsigned> order =
                ascending ? std::vector<unsigned>{1, 2, 3} : std::vector<unsigned>{3, 2, 1};
            for (unsigned no : order)
                EXPECT_EQ(Get(321, no, sc).value, c.now[no - 1]) << what << ": group " << no;
            EXPECT_EQ(Get(331, 0, sc).value, 0) << what;
            for (unsigned no : {1u, 2u, 3u}) {
                if (c.now[no - 1] == 0) continue;
                EXPECT_EQ(Get(302, static_cast<unsigned>(c.now[no - 1]), sc).text,
                          "K" + std::to_string(no))
                    << what << ": group " << no;
            }

            // The next exchange: the signal group dialog or the configuration dialog opens
            // again, without a change.
            gGroupDialog = [](QDialog& d) { return renumbering::PlayAndConfirm(d, ""); };
            testing::internal::CaptureStderr();
            EXPECT_EQ(Command(ascending ? 3 : 2, sc), 1);
            testing::internal::GetCapturedStderr();
            for (int32_t now : c.now) {
                if (now == 0) continue;
                EXPECT_EQ(Get(321, static_cast<unsigned>(now), sc).value, now)
                    << what << ": the next exchange, group " << now;
            }
        }
    }
}

// A group added in the dialog that the simulator then creates and announces is one of its own:
// neither deleted nor new at the next exchange, through either dialog.
TEST_F(DlgExports, AGroupTheSimulatorAnnouncesIsAnOldGroup) {
    for (const unsigned opening : {3u, 2u}) {
        const unsigned sc = 300 + opening;
        ASSERT_EQ(Command(0, sc), 1);
        for (int no : {1, 2})
            ASSERT_EQ(Set(301, 0, no, nullptr, sc), 1);
        gGroupDialog = [](QDialog& d) { return renumbering::PlayAndConfirm(d, "+"); };
        ASSERT_EQ(Command(3, sc), 1);
        ASSERT_EQ(Get(331, 0, sc).value, 1);
        ASSERT_EQ(Get(332, 0, sc).value, 3);

        for (int no : {1, 2, 3})
            ASSERT_EQ(Set(301, 0, no, nullptr, sc), 1);
        gGroupDialog = [](QDialog& d) { return renumbering::PlayAndConfirm(d, ""); };
        testing::internal::CaptureStderr();
        EXPECT_EQ(Command(opening, sc), 1);
        testing::internal::GetCapturedStderr();
        for (unsigned no : {1u, 2u, 3u})
            EXPECT_EQ(Get(321, no, sc).value, static_cast<int>(no)) << "opening " << opening;
        EXPECT_EQ(Get(331, 0, sc).value, 0) << "opening " << opening;
        EXPECT_EQ(Get(332, 0, sc).result, 0) << "opening " << opening;
    }
}

// The simulator holds signal group numbers as signed 32-bit numbers above 0.
TEST_F(DlgExports, SignalGroupNumbersTheSimulatorCannotHoldAreRefused) {
    constexpr int kMax = std::numeric_limits<int32_t>::max();
    ASSERT_EQ(Command(0), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Set(301, 0, -1), 0);
    EXPECT_EQ(Set(301, 0, std::numeric_limits<int32_t>::min()), 0);
    EXPECT_EQ(Set(301, 0, kMax), 1);
    EXPECT_EQ(Set(301, 0, 0), 0) << "the next number would not fit";
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* line :
         {"Fehler in SignalGUISetValue: signal group number -1 is out of range (1 to 2147483647)",
          "Fehler in SignalGUISetValue: signal group number -2147483648 is out of range",
          "Fehler in SignalGUISetValue: signal group number 2147483648 is out of range"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_EQ(Get(331, 0).value, 0);
    EXPECT_EQ(Get(321, kMax).value, kMax);

    // Nor does the dialog's add find a number.
    int rows = -1;
    gGroupDialog = [&rows](QDialog& d) {
        const int result = renumbering::PlayAndConfirm(d, "+");
        rows = d.findChild<QTableView*>("tvSgr")->model()->rowCount();
        return result;
    };
    EXPECT_EQ(Command(3), 1);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(Get(331, 0).value, 0);
}

constexpr const char* kHostWithoutUnloading = "--host-exits-without-unloading";

// A host that opens both dialogs and ends without unloading the library.
int HostWithoutUnloading() {
    platform::LibHandle lib = platform::LoadLibraryByName(VISSIM2MAVODLG_PATH);
    auto command = reinterpret_cast<TCommand>(platform::GetExport(lib, "SignalGUIExecuteCommand"));
    if (!command) return 2;
    const int results = command(0, 5) + command(2, 5) + command(3, 5);
    return results == 3 ? 0 : 3;
}

TEST(DlgHost, EndingWithoutUnloadingTheLibraryIsClean) {
    const std::string self = platform::HostProgramPath();
#ifdef _WIN32
    // cmd.exe takes the whole line in quotes when the program's path is quoted.
    const std::string command = "\"\"" + self + "\" " + kHostWithoutUnloading + " 2>NUL\"";
#else
    const std::string command = "'" + self + "' " + kHostWithoutUnloading + " 2>/dev/null";
#endif
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0);
}

} // namespace

int main(int argc, char** argv) {
    // The host's 8-bit texts are Windows-1252 in these tests, whatever the machine's locale.
    testutil::SetEnv("MAVO_ANSI_CODEPAGE", "1252");
    testutil::SetEnv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && std::string(argv[1]) == kHostWithoutUnloading) return HostWithoutUnloading();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
