// What a run records, kept in a temporary file instead of memory: read back in order and exactly
// as the run's own lists give it, so that the diagrams, the checks and every output file stay
// what they were.
#include "SimhostTestSupport.h"

#include "simhost/Analysis.h"
#include "simhost/Outputs.h"
#include "simhost/RunLog.h"
#include "simhost/Scenario.h"
#include "simhost/SignalStates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace simhost;
namespace fs = std::filesystem;

// Step k appends one item to every chain still shorter than k, so the blocks of the six chains
// alternate in the spool instead of lying one after another; each chain must still read back alone
// and in its own order.
TEST(BlockSpoolTest, InterleavedChainsReadBackInOrderAlsoSideBySide) {
    // With 8 + 4 + 4 bytes and the explicit pad field, an Item is 16 bytes, so perBlock is 256 and
    // the lengths below are 0, 1, 255, 256, 512 and 1795.
    struct Item {
        int64_t value;
        int32_t chain;
        int32_t pad;
    };
    // Lengths around the block size: empty, less than a block, exactly blocks, more.
    const std::size_t perBlock = 4096 / sizeof(Item);
    const std::vector<std::size_t> lengths = {
        0, 1, perBlock - 1, perBlock, 2 * perBlock, 7 * perBlock + 3};
    // The cursors below are built on this spool after all appends are done, so the spool must stay
    // alive until the reading loop has finished.
    BlockSpool spool;
    std::vector<std::size_t> chains;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        chains.push_back(spool.AddChain(sizeof(Item)));
    std::size_t longest = 0;
    for (std::size_t n : lengths)
        longest = std::max(longest, n);
    // k is the outer loop so that items of different chains alternate; with the loops swapped,
    // each chain would be written whole before the next one starts.
    for (std::size_t k = 0; k < longest; ++k)
        for (std::size_t i = 0; i < lengths.size(); ++i)
            if (k < lengths[i]) {
                // The value encodes both position and chain: item 3 of chain 5 is 3005. A record
                // read from the wrong block or the wrong chain therefore shows up as a wrong
                // value.
                const Item item{static_cast<int64_t>(k * 1000 + i), static_cast<int32_t>(i), 0};
                spool.Append(chains[i], &item);
            }
    // Checked before any cursor is opened, so a failed write is not mistaken for a wrong
    // read-back.
    ASSERT_TRUE(spool.Good());
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        // Two cursors on one chain and one on the next, read in turns.
        BlockSpool::Cursor a(spool, chains[i]), b(spool, chains[i]);
        // The modulo wraps the last chain back to chain 0. This cursor is advanced in step with a
        // and b and its result is ignored; it only checks that reading another chain in between
        // leaves the first two undisturbed, even once it has run out.
        BlockSpool::Cursor other(spool, chains[(i + 1) % chains.size()]);
        std::size_t count = 0;
        // The loop ends on the first false from a; for the empty chain 0 the body never runs, and
        // count stays 0.
        for (Item x{}, y{}, z{}; a.Next(&x); ++count) {
            ASSERT_TRUE(b.Next(&y));
            other.Next(&z);
            EXPECT_EQ(x.value, static_cast<int64_t>(count * 1000 + i));
            EXPECT_EQ(x.chain, static_cast<int32_t>(i));
            // b was opened separately on the same chain, so equal values show that two cursors on
            // one chain do not share a position.
            EXPECT_EQ(y.value, x.value);
        }
        Item x{};
        // Once a has ended, b must also be at the end: both cursors saw exactly the same number of
        // items.
        EXPECT_FALSE(b.Next(&x));
        // This also covers the empty chain and the lengths exactly at one and two blocks.
        EXPECT_EQ(count, lengths[i]);
    }
}

// Controller 7 is given the limits that DayOfChanges breaks. Group 1 needs a 35 s minimum green
// and 4 s of amber. The intergreen from 1 to 2 is 6 s, and group 3 is tied to group 2 by an
// intergreen without seconds.
const char* kScenario = R"(
<SimhostScenario duration="100">
  <Controller number="7" config="c.xml">
    <SignalGroup number="1" name="Main" minGreen="35" amber="4" redAmber="1"/>
    <SignalGroup number="2" name="Side" minGreen="5" amber="3" redAmber="1"/>
    <SignalGroup number="3" name="Walk" amber="0" redAmber="0"/>
    <Detector number="11" signalGroup="1"/>
    <Approach signalGroup="1" vehiclesPerHour="600"/>
    <Intergreen from="1" to="2" seconds="6"/>
    <Intergreen from="2" to="1" seconds="3"/>
    <Intergreen from="3" to="2"/>
  </Controller>
</SimhostScenario>)";

// A day of 90 s cycles whose signal times drift, with green flashing, zero-length states,
// conflicts and short intergreens, and detector and telegram marks: what both logs are fed.
RunResult DayOfChanges() {
    // Only the fields that the logs, diagrams and checks read are filled; everything else stays
    // default.
    RunResult r;
    // The day is simulated at one step per second, so steps and seconds agree: 86400 of each.
    r.plannedSteps = r.steps = 86400;
    r.simulatedSeconds = 86400.0;
    // cycleSecond is the whole second within the 90 s cycle, and program goes up by one every
    // 20000 s. For time 45000.5 this gives cycle second 0 and program 3; over the day the program
    // runs from 1 to 5.
    auto change = [&](double time, int32_t sg, int32_t code, bool initial = false) {
        StateChange c;
        c.time = time;
        c.controller = 7;
        c.signalGroup = sg;
        c.code = code;
        c.initial = initial;
        c.cycleSecond = static_cast<int32_t>(time) % 90;
        c.program = 1 + static_cast<int32_t>(time) / 20000;
        r.timeline.push_back(c);
    };
    for (int32_t sg : {1, 2, 3})
        change(0.0, sg, sssRed, true);
    int i = 0;
    for (double t = 0; t < 86400; t += 90, ++i) {
        // drift repeats 0 to 6 over consecutive cycles, so group 1's amber and red move later by
        // up to 6 s.
        const double drift = i % 7;
        change(t + 10, 1, sssRedAmber);
        change(t + 11, 1, sssGreen);
        if (i % 5 == 0) change(t + 30, 1, sssGreenFlashing);
        // Group 1 is green from t+11 until t+41+drift, i.e. for 30 to 36 s, which is under its 35
        // s minimum whenever drift is 0 to 4. Its amber lasts 3 s against the 4 s the scenario
        // asks for.
        change(t + 41 + drift, 1, sssAmber);
        change(t + 44 + drift, 1, sssRed);
        if (i % 3 == 0) change(t + 44 + drift, 1, sssDark); // zero-length red before it
        // Group 2's times do not drift. As group 1's green ends later, the time before group 2's
        // red-amber at t+46 and green at t+47 shrinks below the 6 s intergreen.
        change(t + 46, 2, sssRedAmber);
        change(t + 47, 2, sssGreen);
        change(t + 80, 2, sssAmber);
        change(t + 83, 2, sssRed);
        // Group 3 begins 0 to 3 s after t+50 and alternates between green and amber flashing. Its
        // green lies inside group 2's green from t+47 to t+83, and the scenario ties the two
        // groups together with an intergreen.
        change(t + 50 + (i % 4), 3, i % 2 ? sssGreen : sssAmberFlashing);
        change(t + 60, 3, sssRed);
        // One detector mark per cycle, 12.34 s into it, just after group 1 turns green.
        DetectorMark m;
        m.time = t + 12.34;
        m.controller = 7;
        m.signalGroup = 1;
        m.detector = 11;
        r.detectorMarks.push_back(m);
        // A telegram every tenth cycle, with the cycle index as course. Call point 101 is the text
        // the diagram test searches for.
        if (i % 10 == 0) {
            TelegramMark tm;
            tm.time = t + 20.5;
            tm.controller = 7;
            tm.signalGroup = 1;
            tm.telegram.callPoint = 101;
            tm.telegram.line = 5;
            tm.telegram.course = i;
            r.telegramMarks.push_back(tm);
        }
    }
    ControllerResult c;
    c.number = 7;
    c.cycle = {{0, 89, 0, 89, 1}};
    r.controllers.push_back(c);
    return r;
}

// The incidents are turned into plain pairs of text with count and first time, so that two runs of
// the checks can be compared with == and a mismatch in order, count or first time fails.
std::vector<std::pair<std::string, double>> Warnings(const Incidents& incidents) {
    std::vector<std::pair<std::string, double>> out;
    for (const Incident& w : incidents.Warnings())
        out.emplace_back(w.text + " x" + std::to_string(w.count), w.firstTime);
    return out;
}

TEST(RunLogTest, ASpooledRunGivesTheDiagramsAndChecksOfTheRunsOwnLists) {
    const Scenario s = ParseScenario(kScenario, "t.xml");
    const RunResult r = DayOfChanges();
    // The spooled log writes its rows through the callbacks into these streams while it is being
    // fed; the streams are compared with the list-based CSVs afterwards.
    std::ostringstream timeline, records;
    SpooledLog spooled(
        s, [&](const RecordTriple& t) { RecordsRow(records, t); },
        [&](const StateChange& c) { TimelineRow(timeline, c); });
    // The log is fed kind by kind, not merged by time: all state changes, then all detector marks,
    // then telegrams, then one record. The diagrams read from it must still match those built from
    // the time-ordered lists.
    for (const StateChange& c : r.timeline)
        spooled.StateChanged(c);
    for (const DetectorMark& m : r.detectorMarks)
        spooled.DetectorMarked(m);
    for (const TelegramMark& m : r.telegramMarks)
        spooled.TelegramMarked(m);
    RecordTriple triple;
    triple.time = 3.0;
    triple.controller = 7;
    triple.code = 1;
    // A single record 3 s into the run is enough for the records CSV to have one row to compare.
    spooled.Recorded(triple);
    ASSERT_TRUE(spooled.Good());

    // The records CSV from the lists needs the record in the result, so a copy gets it. r itself
    // stays without records, because the diagrams and checks are compared against r.
    RunResult withRecords = r;
    withRecords.records.push_back(triple);
    // The streamed rows carry no header, so the header constant is put in front before comparing
    // with the whole-list CSV.
    EXPECT_EQ(kTimelineHeader + timeline.str(), TimelineCsv(r));
    EXPECT_EQ(kRecordsHeader + records.str(), RecordsCsv(withRecords));

    // A 300 s window cuts the day short; the 86400 s window draws all of it.
    for (const double to : {300.0, 86400.0}) {
        std::ostringstream svg;
        WriteSignalDiagram(svg, s, r, spooled, 0.0, to);
        const std::string expected = SignalDiagramSvg(s, r, 0.0, to);
        // The sizes are asserted first, and the whole strings are compared inside EXPECT_TRUE, so
        // a mismatch between two day-long SVGs reports the window rather than printing both texts.
        ASSERT_EQ(svg.str().size(), expected.size()) << "window " << to;
        EXPECT_TRUE(svg.str() == expected) << "window " << to;
        // The telegram of cycle 0 at 20.5 s lies inside both windows, so both diagrams must carry
        // its label.
        EXPECT_NE(expected.find("call point 101"), std::string::npos);
    }

    Incidents fromList, fromSpool;
    CheckSignalTimes(s, r, fromList);
    CheckConflicts(s, r, fromList);
    // The spool overloads take the run's end time separately, since they do not read it from r.
    CheckSignalTimes(s, spooled, r.simulatedSeconds, fromSpool);
    CheckConflicts(s, spooled, r.simulatedSeconds, fromSpool);
    // Every kind of finding is there, so that the comparison means something.
    const auto found = Warnings(fromList);
    // The four kinds checked below each need at least one warning.
    ASSERT_GE(found.size(), 4u);
    for (const char* kind : {"amber of", "green of", "show green together", "intergreen from"})
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& w) {
            return w.first.find(kind) != std::string::npos;
        })) << kind;
    // The spool must give the same warnings, in the same order, with the same counts and first
    // times.
    EXPECT_EQ(Warnings(fromSpool), found);
}

// The example with signal times and intergreens its supply does not keep, run for 400 s against
// the real VELX server: every output is byte for byte what simhost wrote when it kept the run in
// memory until the end (the files in golden/ come from that version).
TEST(OutputsGoldenTest, TheExampleRunWritesTheOutputsOfBefore) {
    // All inputs and outputs of the run go into this temporary directory.
    simtest::TempDir work("golden");
    const std::string scenario = simtest::CopyExample(work);
    const fs::path golden = fs::path(SIMHOST_TESTS_SOURCE_DIR) / "golden" / "hauptstrasse-400s";
    // The example's scenario is replaced by the one stored beside the expected outputs, so the run
    // uses exactly the inputs those files were made from.
    fs::copy_file(golden / "hauptstrasse.scenario.xml", scenario,
                  fs::copy_options::overwrite_existing);
    const std::string out = work / "out";
    // simhost is started as a separate process with its console output in simhost.log and a limit
    // of 240 s.
    const int code = simtest::RunProcess({SIMHOST_EXE, "-DEBUG", "--console", "--quiet",
                                          "--duration", "400", "--output", out, scenario},
                                         work / "simhost.log", std::chrono::seconds(240));
    // On failure the process log is printed to show why simhost stopped.
    ASSERT_EQ(code, 0) << simtest::ReadFile(work / "simhost.log");
    for (const char* name :
         {"timeline.csv", "records.csv", "signals.svg", "signals_full.svg", "summary.csv"}) {
        const std::string expected = simtest::ReadFile((golden / name).string());
        // An empty or unread golden file would make an empty output pass, so it fails the test
        // instead.
        ASSERT_FALSE(expected.empty()) << name;
        // Each output is compared byte for byte. The comparison sits inside EXPECT_TRUE, so a
        // failure names the file without printing its contents.
        EXPECT_TRUE(simtest::ReadFile(out + "/" + name) == expected) << name << " differs";
    }
    // Only the part of summary.txt from the line beginning "errors:" onward is compared;
    // everything before that line is not checked.
    const std::string summary = simtest::ReadFile(out + "/summary.txt");
    const std::size_t errors = summary.find("\nerrors:");
    ASSERT_NE(errors, std::string::npos) << summary;
    // The +1 skips the newline, so the compared text begins with "errors:" itself.
    EXPECT_EQ(summary.substr(errors + 1),
              simtest::ReadFile((golden / "summary-from-errors.txt").string()));
}

} // namespace
