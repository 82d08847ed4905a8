// The coupling settings of the configuration file as the core's controller and its central take
// them: the controller the whole record, the central its own part and the first controller's
// server.
#include "core/VissimSC.h"
#include "core/VissimSCList.h"
#include "core/VissimZentrale.h"
#include "tests/common/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The controller number the tests read; the files' first SignalControl entry carries SCNr 5.
constexpr uint32_t kSc = 5;

// One line per setting, so that a mismatch shows which one differs.
std::string Describe(const TVissimSC& sc) {
    // Joins the controller's settings in a fixed order into one text, so a whole case compares in
    // one EXPECT; the mode enum is printed as its number.
    return "ZNr=" + std::to_string(sc.ZNr()) + " FNr=" + std::to_string(sc.FNr()) +
           " RelKnoten=" + std::to_string(sc.Relknoten()) + " IP=" + sc.VELXServerIP() +
           " Port=" + std::to_string(sc.VELXServerPort()) +
           " Heap=" + std::to_string(sc.JavaMaxHeapSize()) + " Server=" + sc.VELXServer() +
           " Mode=" + std::to_string(static_cast<int>(sc.VELXServerMode()));
}

std::string Describe(const TVissimZentrale& z) {
    // The central's counterpart: its flag as 1 or 0, its own numbers and data directory, then the
    // server settings it holds.
    return std::string("Zentrale=") + (z.IsZentrale() ? "1" : "0") +
           " ZNr=" + std::to_string(z.ZentraleZNr()) + " FNr=" + std::to_string(z.ZentraleFNr()) +
           " DataDir=" + z.ZentraleDataDir() + " IP=" + z.VELXServerIP() +
           " Port=" + std::to_string(z.VELXServerPort()) +
           " Heap=" + std::to_string(z.JavaMaxHeapSize()) + " Server=" + z.VELXServer() +
           " Mode=" + std::to_string(static_cast<int>(z.VELXServerMode()));
}

// Without a file the record keeps its defaults (ZNr 1, localhost:9081) and the central's data
// directory is the file's directory. A broken file leaves ZNr at 0 and no data directory. In the
// second case the controller's empty IP and missing port take the central's zentrale.invalid and
// 9400.
TEST(CoreSettings, TheFirstControllerAndTheCentralTakeTheFileWhole) {
    struct Case {
        const char* name;
        const char* text; // the file, or null for none
        std::string controller;
        std::string central; // "DIR" stands for the file's directory
    };
    // Every setting away from its default; the identity beyond 16 bits, as the server knows it.
    const std::string everything =
        "<MavoConfig><Zentrale><UseZentrale>true</UseZentrale><ZentraleZNr>12</ZentraleZNr>"
        "<ZentraleFNr>3</ZentraleFNr><VELXServerIP>zentrale.invalid</VELXServerIP>"
        "<DataDir>/daten/zentrale</DataDir></Zentrale>"
        "<SignalControl><SCNr>5</SCNr><ZNr>70001</ZNr><FNr>131071</FNr><RelKnoten>2</RelKnoten>"
        "<VELXServerIP>velx.invalid</VELXServerIP><VELXServerPort>9300</VELXServerPort>"
        "<JavaMaxHeapSize>768</JavaMaxHeapSize><VELXServer>/opt/velx/start</VELXServer>"
        "<VELXServerMode>1</VELXServerMode></SignalControl></MavoConfig>";
    // In the first case ZNr 70001 arrives as 4465 (70001 minus 65536) and FNr 131071 as 65535, the
    // low 16 bits. The central keeps its own numbers and directory but takes the controller's
    // server, velx.invalid, not its own entry zentrale.invalid.
    const Case cases[] = {
        {"every setting", everything.c_str(),
         "ZNr=4465 FNr=65535 RelKnoten=2 IP=velx.invalid Port=9300 Heap=768 "
         "Server=/opt/velx/start Mode=1",
         "Zentrale=1 ZNr=12 FNr=3 DataDir=/daten/zentrale IP=velx.invalid Port=9300 Heap=768 "
         "Server=/opt/velx/start Mode=1"},
        {"the central's server settings only", // the controller's defaults, then its entry
         "<MavoConfig><Zentrale><UseZentrale>true</UseZentrale><VELXServerIP>zentrale.invalid"
         "</VELXServerIP><VELXServerPort>9400</VELXServerPort></Zentrale>"
         "<SignalControl><SCNr>5</SCNr><ZNr>1</ZNr><FNr>5</FNr><RelKnoten>0</RelKnoten>"
         "<VELXServerIP></VELXServerIP></SignalControl></MavoConfig>",
         "ZNr=1 FNr=5 RelKnoten=0 IP=zentrale.invalid Port=9400 Heap=0 Server= Mode=0",
         "Zentrale=1 ZNr=0 FNr=0 DataDir=DIR IP=zentrale.invalid Port=9400 Heap=0 Server= "
         "Mode=0"},
        {"no file: the record's defaults", nullptr,
         "ZNr=1 FNr=0 RelKnoten=0 IP=localhost Port=9081 Heap=0 Server= Mode=0",
         "Zentrale=0 ZNr=0 FNr=0 DataDir=DIR IP=localhost Port=9081 Heap=0 Server= Mode=0"},
        {"a file that cannot be read: no identity", "<MavoConfig><SignalControl>",
         "ZNr=0 FNr=0 RelKnoten=0 IP=localhost Port=9081 Heap=0 Server= Mode=0",
         "Zentrale=0 ZNr=0 FNr=0 DataDir= IP=localhost Port=9081 Heap=0 Server= Mode=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir("core-settings");
        // With no text the path points into the empty directory, so no file exists at that name.
        const std::string file = c.text ? dir.Write("k.xml", c.text) : dir / "k.xml";
        std::string central = c.central;
        // The directory is only known at run time, so its placeholder is swapped in here; only the
        // first "DIR" is replaced.
        if (const std::size_t at = central.find("DIR"); at != std::string::npos)
            central.replace(at, 3, dir.Path());
        TVissimSCList list;
        // The same path goes in as both file arguments; reading reports success even for a missing
        // or unreadable file, as the last two cases show.
        ASSERT_TRUE(list.ReadDataFiles(kSc, file, file));
        // The list holds a record under number 5 in every case, even without a file.
        const TVissimSC* sc = list.VissimSCBySC_No(kSc);
        ASSERT_NE(sc, nullptr);
        EXPECT_EQ(Describe(*sc), c.controller);
        EXPECT_EQ(Describe(list.Zentrale()), central);
    }
}

// Two controllers from one file, read in turn: the second keeps its own port and mode, while the
// central's server stays the one the first controller read.
TEST(CoreSettings, OnlyTheFirstControllerNamesTheCentralsServer) {
    testutil::TempDir dir("core-settings");
    const std::string file = dir.Write(
        "k.xml", "<MavoConfig><Zentrale><UseZentrale>true</UseZentrale></Zentrale>"
                 "<SignalControl><SCNr>5</SCNr><ZNr>1</ZNr><FNr>5</FNr><RelKnoten>0</RelKnoten>"
                 "<VELXServerPort>9300</VELXServerPort></SignalControl>"
                 "<SignalControl><SCNr>6</SCNr><ZNr>1</ZNr><FNr>6</FNr><RelKnoten>0</RelKnoten>"
                 "<VELXServerPort>9400</VELXServerPort><VELXServerMode>1</VELXServerMode>"
                 "</SignalControl></MavoConfig>");
    TVissimSCList list;
    ASSERT_TRUE(list.ReadDataFiles(5, file, file));
    ASSERT_TRUE(list.ReadDataFiles(6, file, file));
    EXPECT_EQ(list.VissimSCBySC_No(6)->VELXServerPort(), 9400);
    EXPECT_EQ(list.VissimSCBySC_No(6)->VELXServerMode(), osmWebservice);
    EXPECT_EQ(list.Zentrale().VELXServerPort(), 9300);
    EXPECT_EQ(list.Zentrale().VELXServerMode(), osmFile);
    // The file has no ZentraleFNr, so the central's FNr stays 0.
    EXPECT_EQ(list.Zentrale().ZentraleFNr(), 0);
}

} // namespace
