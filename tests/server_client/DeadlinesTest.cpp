// How long the server client waits for a server that takes a request and never answers: every
// request at most the time-out, a probe at most its own limit, and once a server has let a
// request time out, every later request to it but a running step only a few seconds until it
// answers again. A request that waits long says so on standard error.
#include "RequestTestSupport.h"
#include "TestServer.h"

#include "server_client/StgMavoDM.h"
#include "tests/common/FaultProxy.h"
#include "tests/common/SilentServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

using sctest::LogRecorder;
using sctest::ScriptedReply;
using sctest::TestServer;
using testutil::FaultProxy;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kHost = "127.0.0.1";
// What a loaded machine may add to a deadline.
constexpr milliseconds kMargin{2000};

// Milliseconds the call took.
milliseconds Timed(const std::function<void()>& ACall) {
    const auto start = Clock::now();
    ACall();
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The call ended at its limit: not before it, and not much after.
void ExpectEndedAt(milliseconds AElapsed, long ALimitMs) {
    EXPECT_GE(AElapsed.count(), ALimitMs - 50) << "ended before its limit";
    EXPECT_LE(AElapsed, milliseconds(ALimitMs) + kMargin) << "waited past its limit";
}

// Lines on standard error that tell of a long wait.
std::vector<std::string> WaitNotices(const std::string& AStderr) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < AStderr.size()) {
        const std::size_t end = AStderr.find('\n', start);
        const std::string line = AStderr.substr(start, end - start);
        if (line.find("antwortet seit") != std::string::npos) out.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

struct KindCase {
    const char* name;
    const char* hangs; // the path end of the request the server takes and never answers
    std::function<void(TDMStgMavo&, int port)> call;
    bool answeredAfter = false; // the call sends a request that is answered after the hung one
};

// Each kind of request against a server that answers everything but that request: the request
// ends at the time-out, not at a limit of the transport's own.
TEST(Deadlines, EveryKindOfRequestEndsAtTheTimeOut) {
    TestServer server([](const sctest::RecordedRequest& r) {
        if (r.path.ends_with("getTaskList"))
            return ScriptedReply{200, "<GetTaskListResponse><Task><ID>4</ID></Task>"
                                      "</GetTaskListResponse>"};
        if (r.path.ends_with("setTask"))
            return ScriptedReply{200, "<SetTaskResponse><ID>7</ID></SetTaskResponse>"};
        return ScriptedReply{200, "<R/>"};
    });
    const char* const kTemplate = "<SetTaskRequest><StgKennung>%s</StgKennung></SetTaskRequest>";
    const std::vector<KindCase> cases = {
        {"probe", "getTaskList", [](TDMStgMavo& c, int p) { c.CheckConnect(kHost, p); }},
        {"data directory", "setDataDir",
         [](TDMStgMavo& c, int p) { c.SetDataDir(kHost, p, "/daten"); }},
        {"data directory query", "getDataDir",
         [](TDMStgMavo& c, int p) { c.GetDataDir(kHost, p, "x"); }},
        {"task list", "getTaskList",
         [&](TDMStgMavo& c, int p) { c.RecieveTaskDaten(kHost, p, 1, 2, 0, kTemplate); }, true},
        {"task removal", "removeTask",
         [&](TDMStgMavo& c, int p) { c.RecieveTaskDaten(kHost, p, 1, 2, 0, kTemplate); }, true},
        {"set task", "setTask",
         [&](TDMStgMavo& c, int p) { c.RecieveTaskDaten(kHost, p, 1, 2, 0, kTemplate); }},
        {"object list", "getObjectList",
         [](TDMStgMavo& c, int p) { c.RecieveInitDaten(kHost, p, 1, 2, 0); }},
        {"unit registration", "addUnit",
         [](TDMStgMavo& c, int p) {
             std::string reply;
             c.SendMsg(TDMStgMavo::ServiceUrl(kHost, p, "FGService/addUnit"), "<A/>", reply);
         }},
        {"run step", "putMessage",
         [](TDMStgMavo& c, int p) { c.SendRunDaten(kHost, p, "1 2 1 0:2", lltInfo, lltError); }},
        {"exit message", "putMessage",
         [](TDMStgMavo& c, int p) {
             c.SendRunDaten(kHost, p, "1 2 1 0:2{\"Exit\"}", lltInfo, lltWarning);
         }},
        {"server exit", "executeExit",
         [](TDMStgMavo& c, int p) { c.ServerExit(kHost, p, "VELX Server beenden"); }},
    };
    constexpr int32_t kTimeOut = 1000;
    for (const KindCase& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string hangs = k.hangs;
        std::atomic<bool> hanging = true;
        // Longer than the transport's own limit: a request that ignored the time-out would show.
        FaultProxy proxy(server.port(), [&](const std::string& path, const std::string&) {
            FaultProxy::Decision d;
            if (hanging && path.ends_with(hangs)) {
                d.action = FaultProxy::Action::Delay;
                d.delay = std::chrono::seconds(120);
            }
            return d;
        });
        TDMStgMavo client;
        client.SetTimeOut(kTimeOut);
        ExpectEndedAt(Timed([&] { k.call(client, proxy.Port()); }), kTimeOut);
        EXPECT_EQ(client.HasTimedOut(kHost, proxy.Port()), !k.answeredAfter);
        int sent = 0;
        for (const std::string& path : proxy.Paths())
            sent += path.ends_with(hangs);
        EXPECT_EQ(sent, 1) << "the request went out once";
        // Once it answers again, it is no hung server any more.
        hanging = false;
        EXPECT_TRUE(client.CheckConnect(kHost, proxy.Port()));
        EXPECT_FALSE(client.HasTimedOut(kHost, proxy.Port()));
    }
}

// A probe has a limit of its own: any live server answers it at once. A time-out of 0 is the
// default one, no request without a limit.
TEST(Deadlines, AProbeEndsAtItsOwnLimitAndTimeOutZeroIsTheDefault) {
    TDMStgMavo client;
    EXPECT_EQ(client.TimeOut(), TDMStgMavo::kDefaultTimeOutMs);
    for (const int32_t value : {0, -1, INT_MIN}) {
        client.SetTimeOut(value);
        EXPECT_EQ(client.TimeOut(), TDMStgMavo::kDefaultTimeOutMs) << value;
    }
    client.SetTimeOut(0);
    testutil::SilentServer silent(std::chrono::seconds(60));
    ::testing::internal::CaptureStderr();
    ExpectEndedAt(Timed([&] { EXPECT_FALSE(client.CheckConnect(kHost, silent.Port())); }),
                  TDMStgMavo::kProbeTimeOutMs);
    EXPECT_TRUE(WaitNotices(::testing::internal::GetCapturedStderr()).empty())
        << "a probe never waits long";
}

// The longest time-out the settings can hold waits on without an overflow ending it at once; the
// request ends when the server closes the connection.
TEST(Deadlines, TheLongestTimeOutWaitsForTheServer) {
    TDMStgMavo client;
    client.SetTimeOut(INT32_MAX);
    EXPECT_EQ(client.TimeOut(), INT32_MAX);
    LogRecorder log;
    client.SetOnLogMsg(log.Hook());
    testutil::SilentServer silent(milliseconds(1500));
    const milliseconds elapsed =
        Timed([&] { EXPECT_EQ(client.RecieveInitDaten(kHost, silent.Port(), 1, 2, 0), ""); });
    EXPECT_GE(elapsed, milliseconds(1400));
    EXPECT_LE(elapsed, milliseconds(1500) + kMargin);
    EXPECT_FALSE(client.HasTimedOut(kHost, silent.Port())) << "closed, not timed out";
    EXPECT_EQ(log.TextsAt(lltError).size(), 1u);
}

// After a time-out the server gets a few seconds per request: the clean-up's exit messages, the
// probe and the server's exit; a step of a running coupling keeps the time-out, one of a stopped
// coupling does not. Another server is not affected. Only the long waits are told on standard
// error, and only there.
TEST(Deadlines, AfterATimeOutTheServerGetsShortLimitsButRunningSteps) {
    constexpr int32_t kTimeOut = 6000;
    static_assert(kTimeOut > TDMStgMavo::kWaitNoticeMs && kTimeOut > TDMStgMavo::kProbeTimeOutMs);
    constexpr long kShort = TDMStgMavo::kAfterTimeOutMs;
    testutil::SilentServer silent(std::chrono::seconds(120));
    testutil::SilentServer other(std::chrono::seconds(120));
    TDMStgMavo client;
    client.SetTimeOut(kTimeOut);
    LogRecorder log;
    client.SetOnLogMsg(log.Hook());
    const int port = silent.Port();
    // The same server, its name spelt otherwise.
    const std::string host = "LocalHost";

    ::testing::internal::CaptureStderr();
    ExpectEndedAt(Timed([&] { client.RecieveInitDaten("localhost", port, 1, 2, 0); }), kTimeOut);
    std::vector<std::string> notices = WaitNotices(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(notices.size(), 1u);
    const std::regex notice("[^ ]+: Der VELX Server localhost:" + std::to_string(port) +
                            " antwortet seit ([0-9]+) ms nicht auf getObjectList \\(Zeitlimit "
                            "6000 ms\\)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(notices[0], m, notice)) << notices[0];
    EXPECT_GE(std::stol(m[1].str()), TDMStgMavo::kWaitNoticeMs);
    EXPECT_LT(std::stol(m[1].str()), kTimeOut);
    EXPECT_TRUE(client.HasTimedOut(host, port));
    EXPECT_FALSE(client.HasTimedOut(host, other.Port()));

    ::testing::internal::CaptureStderr();
    ExpectEndedAt(
        Timed([&] {
            EXPECT_EQ(client.SendRunDaten(host, port, "1 2 1 0:2{\"Exit\"}", lltInfo, lltWarning),
                      "");
        }),
        kShort);
    ExpectEndedAt(Timed([&] { EXPECT_FALSE(client.CheckConnect(host, port)); }), kShort);
    ExpectEndedAt(
        Timed([&] { EXPECT_FALSE(client.ServerExit(host, port, "VELX Server beenden")); }), kShort);
    EXPECT_TRUE(WaitNotices(::testing::internal::GetCapturedStderr()).empty())
        << "no line for short waits";

    ::testing::internal::CaptureStderr();
    ExpectEndedAt(Timed([&] { client.SendRunDaten(host, port, "1 2 1 0:2", lltInfo, lltError); }),
                  kTimeOut);
    notices = WaitNotices(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(" nicht auf putMessage (Zeitlimit 6000 ms)"), std::string::npos)
        << notices[0];

    client.SetStopped(true);
    ExpectEndedAt(Timed([&] { client.SendRunDaten(host, port, "1 2 1 0:2", lltInfo, lltError); }),
                  kShort);
    ExpectEndedAt(Timed([&] { EXPECT_FALSE(client.CheckConnect(kHost, other.Port())); }),
                  TDMStgMavo::kProbeTimeOutMs);

    // The protocol has what it always had: one line per failed request, at its level.
    EXPECT_EQ(log.TextsAt(lltError).size(), 3u);   // object list, the two steps
    EXPECT_EQ(log.TextsAt(lltWarning).size(), 2u); // exit message, server exit
    for (const sctest::LogLine& line : log.lines)
        EXPECT_EQ(line.text.find("antwortet seit"), std::string::npos) << line.text;
}

} // namespace
