// The connection handling of the VELX server against a real server process with short
// time-outs or a small connection limit: idle connections and requests or replies that do not
// get through are closed, and at the limit the longest-idle connection makes room for a new
// client while a connection busy with a request is left alone.
#include "RawConnection.h"
#include "SharedServer.h"
#include "VelxTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velxtest {
namespace {

using namespace std::chrono_literals;

class VelxConnectionTest : public ::testing::Test {
  protected:
    // Starts this test's server with the given properties.
    void Start(const std::vector<std::string>& AProperties,
               const std::string& ASupply = TestSupply()) {
        server_.StartWithSupply("connections", ASupply, AProperties);
        ASSERT_TRUE(server_.Check());
    }
    void TearDown() override { server_.Stop(); }
    int Port() const { return server_.Port(); }
    std::string LogText() { return server_.Process().LogText(); }
    // The number of log lines that hold both texts.
    std::size_t LogLines(const std::string& AText, const std::string& AOther) {
        std::istringstream log(LogText());
        std::size_t count = 0;
        for (std::string line; std::getline(log, line);)
            count +=
                line.find(AText) != std::string::npos && line.find(AOther) != std::string::npos;
        return count;
    }
    // Waits at most 15 s for the server's log to name AText.
    bool WaitForLog(const std::string& AText) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (LogText().find(AText) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    SharedServer server_;
};

TEST_F(VelxConnectionTest, IdleConnectionsAreClosedCleanlyAfterTheIdleTimeOut) {
    ASSERT_NO_FATAL_FAILURE(Start({"-Dvelx.idleTimeoutMs=1500", "-Dvelx.readTimeoutMs=60000"}));
    RawConnection silent(Port()); // never sends a byte
    RawConnection blank(Port());  // sends blank lines, which begin no request
    RawConnection used(Port());

    // Requests more often than the idle time-out keep one connection over several time-outs.
    int blankSends = 0;
    for (int i = 0; i < 12; ++i) {
        used.Send(PostText(kTaskList, TaskListBody()));
        const RawReply r = used.Read();
        ASSERT_EQ(r.status, 200) << "request " << i;
        EXPECT_EQ(r.head.find("connection: close"), std::string::npos) << r.head;
        if (blank.TrySend("\r\n")) ++blankSends;
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_LT(blankSends, 12) << "blank lines kept the connection beyond the idle time-out";
    EXPECT_TRUE(blank.EndedWithoutReply());

    // Idle since the first byte was awaited, or since the last reply: closed with an end of
    // stream, no reset and nothing half written.
    EXPECT_TRUE(silent.Closed());
    EXPECT_TRUE(used.Closed());
    EXPECT_EQ(velxtest::Post(Port(), kTaskList, TaskListBody()).status, 200);
}

TEST_F(VelxConnectionTest, ARequestNotReadWholeWithinTheReadTimeOutIsClosed) {
    ASSERT_NO_FATAL_FAILURE(Start({"-Dvelx.readTimeoutMs=1000", "-Dvelx.idleTimeoutMs=600000"}));
    const std::string body = TaskListBody();
    const std::string request = PostText(kTaskList, body);
    struct Case {
        const char* name;
        std::string sent;     // at once
        std::string trickled; // then one byte every 100 ms, for longer than the time-out
    };
    const std::vector<Case> cases = {
        {"half a head", "POST " + kTaskList + " HTTP/1.1\r\nContent-Le", ""},
        {"half a body", request.substr(0, request.size() - body.size() / 2), ""},
        {"chunked body without its last chunk",
         "POST " + kTaskList + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<Get\r\n", ""},
        {"head sent slowly", "POST " + kTaskList + " HTTP/1.1\r\n",
         "X-Slow: " + std::string(30, 'x')},
    };
    // Idle for longer than the read time-out, which is no request begun.
    RawConnection idle(Port());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(Port());
        conn.Send(c.sent);
        std::size_t trickled = 0;
        while (trickled < c.trickled.size() && conn.TrySend(c.trickled.substr(trickled, 1))) {
            ++trickled;
            std::this_thread::sleep_for(100ms);
        }
        if (c.trickled.empty()) {
            EXPECT_TRUE(conn.Closed());
        } else {
            // The time-out counts from the first byte, not from the last one.
            EXPECT_LT(trickled, c.trickled.size());
            EXPECT_TRUE(conn.EndedWithoutReply());
        }
    }
    // One line each, at info level.
    EXPECT_EQ(
        LogLines("INFO  connection ", "closed: its request was not read whole within 1000 ms"),
        cases.size())
        << LogText();
    idle.Send(request);
    EXPECT_EQ(idle.Read().status, 200);
}

TEST_F(VelxConnectionTest, AReplyNotTakenWithinTheReadTimeOutEndsTheConnection) {
    // A controller whose object list is over a megabyte.
    std::string supply = "<VelxSupply><Controller znr=\"7\" fnr=\"1\"><SignalGroup number=\"1\"/>"
                         "<Plan number=\"1\" cycle=\"30\"><Green signalGroup=\"1\" start=\"0\" "
                         "end=\"10\"/></Plan>";
    for (int d = 1; d <= 2000; ++d)
        supply += "<Detector number=\"" + std::to_string(d) + "\" name=\"" + std::string(500, 'D') +
                  "\"/>";
    supply += "</Controller></VelxSupply>";
    ASSERT_NO_FATAL_FAILURE(
        Start({"-Dvelx.readTimeoutMs=1000", "-Dvelx.idleTimeoutMs=600000"}, supply));
    const std::string request =
        PostText("/services/PDService/getObjectList",
                 Request("ObjectListRequest",
                         "<StgKennung>" + TDMStgMavo::StgKennung(7, 1, 0) + "</StgKennung>"));
    RawConnection reader(Port());
    reader.Send(request);
    const RawReply one = reader.Read();
    ASSERT_EQ(one.status, 200);
    ASSERT_GT(one.body.size(), 1000000u);

    // Twenty such replies asked for at once and none taken: far more than the sockets buffer.
    RawConnection stalled(Port(), 4096);
    std::string requests;
    for (int i = 0; i < 20; ++i)
        requests += request;
    stalled.Send(requests);
    EXPECT_TRUE(WaitForLog("closed: its reply was not taken within 1000 ms")) << LogText();
    const RawConnection::Drained rest = stalled.Drain();
    EXPECT_TRUE(rest.ended);
    EXPECT_LT(rest.bytes, 20 * one.body.size());

    reader.Send(request);
    EXPECT_EQ(reader.Read().status, 200);
}

TEST_F(VelxConnectionTest, AtTheLimitTheLongestIdleConnectionMakesRoomForANewClient) {
    ASSERT_NO_FATAL_FAILURE(Start({"-Dvelx.maxConnections=3"}));
    const std::string body = TaskListBody();
    const auto served = [&](RawConnection& c) {
        c.Send(PostText(kTaskList, body));
        return c.Read().status == 200;
    };
    // Leaves the server in the middle of reading a request: it has asked for the body.
    const auto begin = [&](RawConnection& c) {
        c.Send(ExpectContinueHead(kTaskList, body.size()));
        return c.Read().status == 100;
    };
    const auto finish = [&](RawConnection& c) {
        c.Send(body);
        return c.Read().status == 200;
    };
    // Apart, so that idle times differ by more than the server's clock step.
    const auto later = [] { std::this_thread::sleep_for(50ms); };

    RawConnection a(Port());
    RawConnection b(Port());
    RawConnection c(Port());
    ASSERT_TRUE(begin(c));
    ASSERT_TRUE(served(b));
    later();
    ASSERT_TRUE(served(a));
    later();
    // b has been idle longest (a was opened earlier, c's request is older).
    RawConnection d(Port());
    EXPECT_TRUE(served(d));
    EXPECT_TRUE(b.Closed());

    // With every connection in the middle of a request, a new client is refused.
    ASSERT_TRUE(begin(a));
    ASSERT_TRUE(begin(d));
    RawConnection refused(Port());
    refused.TrySend(PostText(kTaskList, body));
    EXPECT_TRUE(refused.EndedWithoutReply());

    // The busy connections were left alone. Finished in this order, d is idle longest.
    EXPECT_TRUE(finish(d));
    later();
    EXPECT_TRUE(finish(c));
    later();
    EXPECT_TRUE(finish(a));
    later();
    RawConnection e(Port());
    EXPECT_TRUE(served(e));
    EXPECT_TRUE(d.Closed());
    EXPECT_TRUE(served(c));
    EXPECT_TRUE(served(a));
    EXPECT_NE(LogText().find("connection refused: already 3 connections, none of them idle"),
              std::string::npos)
        << LogText();
}

} // namespace
} // namespace velxtest
