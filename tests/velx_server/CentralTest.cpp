// The central: registration, its object list, its wishes by time of day, the coordination of
// the controllers it leads, and a coupled run of the example corridor (two controllers and
// their central) driven the way the coupling drives it.
#include "SharedServer.h"
#include "VelxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velxtest {
namespace {

// Builds the run-data text for a central task: task number, clock, a 1, then "0:" with the clock
// again and the marker in quotes and braces. For example, task 3 at clock 100 with "Run" gives 3
// 100 1 0:100{"Run"}.
std::string CentralPayload(int ATask, int64_t AClock, const std::string& AMarker) {
    std::ostringstream s;
    s << ATask << ' ' << AClock << " 1 0:" << AClock << "{\"" << AMarker << "\"}";
    return s.str();
}

// Registers controller ZNr/AFNr as a unit of type "zentrale" through the addUnit service. The
// reply text is discarded, so only the success flag of SendMsg reaches the caller.
bool AddCentral(TDMStgMavo& AClient, int APort, int AZNr, int AFNr) {
    std::string reply;
    return AClient.SendMsg(
        TDMStgMavo::ServiceUrl(kHost, APort, "FGService/addUnit"),
        Request("AddUnitRequest", "<ZNr>" + std::to_string(AZNr) + "</ZNr><FNr>" +
                                      std::to_string(AFNr) +
                                      "</FNr><ControllerTyp>zentrale</ControllerTyp>"),
        reply);
}

// The entries of a central reply's wish vector.
std::vector<std::string> WishEntries(const std::string& AReply) {
    // The inner text must be wrapped in braces, or the result is empty. Splitting on '/' turns
    // "{a/b}" into {"a","b"}, and "{}" also gives an empty list because getline reads nothing from
    // an empty stream.
    const std::string inner = InnerText(AReply);
    std::vector<std::string> entries;
    if (inner.size() < 2 || inner.front() != '{' || inner.back() != '}') return entries;
    std::stringstream s(inner.substr(1, inner.size() - 2));
    std::string entry;
    while (std::getline(s, entry, '/'))
        entries.push_back(entry);
    return entries;
}

// A wish entry as the coupling applies it: level;mode;program;node;VA;IV;public transport and
// coordination 1 for "T", else 0.
Wishes ApplyWishEntry(const std::string& AEntry) {
    // These values serve both as the starting vector and as the fallback for each field that is
    // missing or not a number.
    const Wishes defaults = {5, 1, 0, 2, 1, 0, 0, 0};
    Wishes w = defaults;
    std::stringstream s(AEntry);
    std::string field;
    // A missing field leaves getline failing, and the field is cleared. For the first seven fields
    // stoi then throws on the empty text, so the default is kept. For example, "1;3" yields
    // {1,3,0,2,1,0,0,0}.
    for (int i = 0; i < 8; ++i) {
        if (!std::getline(s, field, ';')) field.clear();
        if (i == 7) {
            w[i] = (field == "T" || field == "t") ? 1 : 0;
        } else {
            try {
                // Only the low byte is kept, so 300 becomes 44 and -1 becomes 255. Out-of-range
                // numbers throw as well and are caught by the std::exception handler.
                w[i] = std::stoi(field) & 0xFF;
            } catch (const std::exception&) {
                w[i] = defaults[i];
            }
        }
    }
    return w;
}

// One server process is shared by every test of the suite, so units and tasks registered in one
// test are still there in the next. Each test is skipped when the server does not answer.
class CentralTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_.StartWithSupply("central", TestSupply()); }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override {
        if (!server_.Check()) GTEST_SKIP();
    }
    int Port() const { return server_.Port(); }
    // Sends one central step to the task; the reply is the raw text, to be read with WishEntries
    // or InnerText.
    std::string Step(int ATask, int64_t AClock, const std::string& AMarker) {
        return client_.SendRunDaten(kHost, Port(), CentralPayload(ATask, AClock, AMarker), lltInfo,
                                    lltError);
    }

    static SharedServer server_;
    TDMStgMavo client_;
};
SharedServer CentralTest::server_;

// The cases sit one second either side of each schedule boundary: 06:00, 20:00 and 22:30:30. The
// last two lie before and after the test day and expect the wish of their time of day.
TEST_F(CentralTest, CentralStepsAnswerItsScheduleForEveryAttachedController) {
    ASSERT_TRUE(AddCentral(client_, Port(), 7, 0));
    const int task = RegisterTask(client_, Port(), 7, 0, 0, true);
    const std::string program1 = "5;1;1;1;0;0;0;F";
    const std::string peak = "5;1;2;1;2;0;2;T";
    const std::string off = "5;1;0;3;0;0;0;F";
    const std::string late = "1;3;0;2;0;1;0;F";
    struct Case {
        int second; // of the test day
        std::string entry;
    };
    const std::vector<Case> cases = {
        {0, program1},
        {3 * 3600, program1},
        {6 * 3600 - 1, program1},
        {6 * 3600, peak},
        {20 * 3600 - 1, peak},
        {20 * 3600, off},
        {22 * 3600 + 1829, off},
        {22 * 3600 + 1830, late},
        {86399, late},
        {86400 + 60, program1},
        {-3600, late},
    };
    // Only the first step carries "Init"; every later one carries "Run".
    bool first = true;
    for (const Case& c : cases) {
        const std::string reply = Step(task, kMidnight + c.second, first ? "Init" : "Run");
        first = false;
        // One entry per attached controller, also for one this server does not know.
        EXPECT_EQ(WishEntries(reply), (std::vector<std::string>(3, c.entry)))
            << "second " << c.second << ": " << reply;
    }
    // The exit reply is compared as text, because WishEntries gives an empty list for "{}" and for
    // a malformed reply alike.
    EXPECT_EQ(InnerText(Step(task, kMidnight, "Exit")), "{}");
}

// The test covers both codings of the coordination wish index 7. The central's task state for 7/0
// is set anew in every case before controller 7/1 is started.
TEST_F(CentralTest, ControllersLedByARegisteredCentralReadItsCoordinationCoding) {
    struct Case {
        bool centralTask;
        int coordinationWish;
        int coordinated;
    };
    // The central writes 1 for coordinated and 0 otherwise; the operator panel writes 2 for
    // coordinated, 1 for uncoordinated and 0 for no wish.
    const std::vector<Case> cases = {
        {true, 1, 1}, {true, 0, 0}, {true, 2, 1}, {false, 1, 0}, {false, 2, 1}, {false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "central " << c.centralTask << ", wish " << c.coordinationWish);
        // Registering the central replaces its task; without, its tasks are removed.
        if (c.centralTask) {
            RegisterTask(client_, Port(), 7, 0, 0, true);
        } else {
            client_.RecieveTaskDaten(kHost, Port(), 7, 0, 0, "<NoTask/>");
        }
        // A new task for controller 7/1 is registered and started in every case, so only the
        // central's state differs between the cases; ist[9] is the coordination state in the
        // reply.
        UnitDriver unit(client_, Port(), RegisterTask(client_, Port(), 7, 1), kMidnight);
        Wishes w = kDefaultWishes;
        w[7] = c.coordinationWish;
        EXPECT_EQ(unit.Init(w).ist[9], c.coordinated);
    }
}

// ---- The example corridor

class ExampleCorridorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // This suite runs on the example supply in the corridor directory instead of the generated
        // test supply.
        server_.StartInDirectory("corridor", ExamplesDir() + "/hauptstrasse");
    }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override {
        if (!server_.Check()) GTEST_SKIP();
    }

    static SharedServer server_;
};
SharedServer ExampleCorridorTest::server_;

using Conflicts = std::vector<std::pair<std::set<uint32_t>, std::set<uint32_t>>>;

// The constructor takes the fixed data of one controller. The later members hold its state during
// the run: the task, the wishes from the central, the last signal codes and the groups seen green.
struct Junction {
    Junction(int AFnr, int AOffset, std::set<uint32_t> APedestrians, Conflicts AConflicts)
        : fnr(AFnr), offset(AOffset), pedestrians(std::move(APedestrians)),
          conflicts(std::move(AConflicts)) {}
    int fnr;
    int offset;
    std::set<uint32_t> pedestrians; // no amber, no red-amber
    Conflicts conflicts;            // groups never green together
    std::vector<uint32_t> groups;   // signal group numbers in reply order
    int task = -1;
    Wishes wishes = kDefaultWishes;
    // This stays empty until the first reply, so the first step is not checked for valid
    // transitions.
    std::vector<int> last;
    std::set<uint32_t> seenGreen;
};

// A pedestrian group may only switch straight between green and red. A vehicle group must go round
// green, amber, red, red-amber, green, so a jump such as green to red fails.
bool ValidChange(int AFrom, int ATo, bool APedestrian) {
    if (AFrom == ATo) return true;
    if (APedestrian) return (AFrom == kGreen && ATo == kRed) || (AFrom == kRed && ATo == kGreen);
    return (AFrom == kGreen && ATo == kAmber) || (AFrom == kAmber && ATo == kRed) ||
           (AFrom == kRed && ATo == kRedAmber) || (AFrom == kRedAmber && ATo == kGreen);
}

TEST_F(ExampleCorridorTest, TwoControllersAndTheirCentralRunACoordinatedMorningPeak) {
    const int port = server_.Port();
    TDMStgMavo client;
    ASSERT_TRUE(client.CheckConnect(kHost, port));
    ASSERT_TRUE(AddCentral(client, port, 1, 0));
    const int central = RegisterTask(client, port, 1, 0, 0, true);

    // K101 has pedestrian groups 21 to 24 and three conflict pairs; K102 has offset 20 and
    // pedestrian group 21. Each pair lists two sets whose members may not be green at the same
    // time.
    std::vector<Junction> junctions = {
        {101,
         0,
         {21, 22, 23, 24},
         {{{1, 2}, {3, 4, 5, 6, 21, 22}}, {{5, 6}, {3, 4, 21, 22}}, {{3, 4}, {23, 24}}}},
        {102, 20, {21}, {{{1, 2}, {3, 21}}}},
    };
    // The group numbers come from the server's object list in reply order, so r.sgr[i] belongs to
    // groups[i].
    for (Junction& j : junctions) {
        j.task = RegisterTask(client, port, 1, j.fnr);
        const auto sgrs = client.GetSgrsFromMavo(kHost, port, 1, j.fnr, 0);
        ASSERT_TRUE(sgrs);
        for (int i = 0; i < sgrs->Count(); ++i)
            j.groups.push_back(sgrs->GetMavoElement(i)->Nr());
    }

    const int64_t start = kMidnight + 8 * 3600; // 08:00, morning peak: program 2, coordinated
    // The loop runs 401 steps, seconds 0 to 400. The step with second 0 carries "Init".
    for (int second = 0; second <= 400; ++second) {
        const int64_t clock = start + second;
        const std::string marker = second == 0 ? "Init" : "Run";
        for (Junction& j : junctions) {
            SCOPED_TRACE(::testing::Message() << "K" << j.fnr << " at second " << second);
            // Every detector reports a vehicle every fourth second; a bus passes K101.
            std::string detectors, telegrams;
            if (second % 4 == 0) detectors = "12/13/14/15/16/17/18/19/20";
            if (j.fnr == 101 && second == 150) telegrams = "101;5;3";
            if (j.fnr == 101 && second == 170) telegrams = "102;5;3";
            const RunReply r = DecodeRunReply(
                client.SendRunDaten(kHost, port,
                                    Payload(j.task, clock, marker, j.wishes, detectors, telegrams,
                                            second == 0 ? "" : "1/0", ""),
                                    lltInfo, lltError));
            ASSERT_EQ(r.sgr.size(), j.groups.size());
            // Codes are indexed by group number so that the conflict pairs can be looked up.
            std::map<uint32_t, int> code;
            for (std::size_t i = 0; i < j.groups.size(); ++i) {
                const uint32_t g = j.groups[i];
                const bool pedestrian = j.pedestrians.count(g) > 0;
                code[g] = r.sgr[i];
                if (!j.last.empty()) {
                    ASSERT_TRUE(ValidChange(j.last[i], r.sgr[i], pedestrian))
                        << "signal group " << g << ": " << j.last[i] << " -> " << r.sgr[i];
                }
                if (r.sgr[i] == kGreen) j.seenGreen.insert(g);
            }
            // For each pair, no member of the first set may be green together with any member of
            // the second set.
            for (const auto& [a, b] : j.conflicts)
                for (uint32_t x : a)
                    for (uint32_t y : b)
                        ASSERT_FALSE(code[x] == kGreen && code[y] == kGreen) << x << " and " << y;
            j.last = r.sgr;
            // Both junctions run program 2 in step with the common clock after the first
            // cycle (90 s) and the wait for their synchronisation point.
            if (second >= 130) {
                ASSERT_EQ(r.ist[3], 2);
                ASSERT_EQ(r.ist[9], 1);
                // The double modulo keeps the expected cycle second non-negative. For example, a
                // clock minus offset of -30 gives -30 % 100 = -30, and -30 + 100 = 70.
                ASSERT_EQ(r.Tx(), static_cast<int>(((clock - j.offset) % 100 + 100) % 100));
                ASSERT_EQ(r.ist[4], 1);
                ASSERT_EQ(r.ist[6], 1) << "traffic actuation on";
            }
        }
        // The central runs after the controllers; its wishes go out with the next step.
        const std::vector<std::string> entries = WishEntries(client.SendRunDaten(
            kHost, port, CentralPayload(central, clock, marker), lltInfo, lltError));
        // The central must answer one entry per junction. Entry i is applied to junctions[i], so
        // the order of the entries is taken to follow the order of registration.
        ASSERT_EQ(entries.size(), junctions.size());
        for (std::size_t i = 0; i < junctions.size(); ++i)
            junctions[i].wishes = ApplyWishEntry(entries[i]);
    }
    // Over 400 seconds each signal group of a junction must have shown green at least once.
    for (const Junction& j : junctions) {
        EXPECT_EQ(j.seenGreen, std::set<uint32_t>(j.groups.begin(), j.groups.end()))
            << "every signal group of K" << j.fnr << " gets green";
        const RunReply exit = DecodeRunReply(client.SendRunDaten(
            kHost, port, Payload(j.task, start + 401, "Exit"), lltInfo, lltWarning));
        // An exit reply carries 2 in ist[0].
        EXPECT_EQ(exit.ist[0], 2);
    }
}

} // namespace
} // namespace velxtest
