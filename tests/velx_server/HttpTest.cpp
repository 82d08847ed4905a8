// The HTTP side of the VELX server against a real server process, on raw sockets: requests in
// every framing a client may use, several connections at once, and requests that cannot be read.
#include "RawConnection.h"
#include "SharedServer.h"
#include "VelxTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace velxtest {
namespace {

// All tests of this suite share one server started once with TestSupply; each test is skipped when
// the server fails its check.
class HttpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_.StartWithSupply("http", TestSupply()); }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override {
        if (!server_.Check()) GTEST_SKIP();
    }
    int Port() const { return server_.Port(); }

    static SharedServer server_;
};
// The static member needs this definition outside the class.
SharedServer HttpTest::server_;

// Every request on this test runs over one connection c, so each step also proves the connection
// stayed open after the step before.
TEST_F(HttpTest, EveryFramingOfARequestIsAnsweredOnTheSameConnection) {
    RawConnection c(Port());
    const std::string body = TaskListBody();

    // Two requests in one piece, then one byte at a time: answered in order.
    c.Send(PostText(kTaskList, body) + PostText("/services/nothing", "<x/>"));
    // Replies come back in the order of the pipelined requests; the unknown path gets 404 without
    // closing the connection.
    EXPECT_EQ(c.Read().status, 200);
    EXPECT_EQ(c.Read().status, 404);
    // One send per byte makes the server assemble the head and body from many small reads.
    for (char ch : PostText(kTaskList, body))
        c.Send(std::string(1, ch));
    const RawReply bytewise = c.Read();
    EXPECT_EQ(bytewise.status, 200);
    EXPECT_NE(bytewise.body.find("<GetTaskListResponse"), std::string::npos) << bytewise.body;
    // Read lower-cases the head, so the header is looked for in lower case.
    EXPECT_NE(bytewise.head.find("\r\ncontent-type: text/xml;charset=utf-8"), std::string::npos);

    // A chunked body, with an extension and a trailer.
    c.Send("POST " + kTaskList + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + "a;x=1\r\n" +
           body.substr(0, 10) + "\r\n" +
           [&] {
               // Chunk sizes are hex: the first chunk's "a" is 10 bytes, and this formats the size
               // of the remaining bytes, e.g. a 250-byte body gives "f0" for 240.
               char size[16];
               std::snprintf(size, sizeof size, "%zx", body.size() - 10);
               return std::string(size);
           }() +
           "\r\n" + body.substr(10) + "\r\n0\r\nX-Trailer: 1\r\n\r\n");
    // The same task-list request as the byte-wise one must give the same body, whatever its
    // framing.
    EXPECT_EQ(c.Read().body, bytewise.body);

    // A client that waits for "100 Continue" before it sends the body.
    c.Send("POST " + kTaskList + " HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n");
    // The interim reply comes before any body is sent; Read returns it on its own because it has
    // no Content-Length.
    EXPECT_EQ(c.Read().status, 100);
    c.Send(body);
    EXPECT_EQ(c.Read().body, bytewise.body);

    // An HTTP/1.0 client that asks to keep the connection, then one that closes it.
    c.Send(PostText(kTaskList, body, "Connection: keep-alive\r\n", "HTTP/1.0"));
    const RawReply kept = c.Read();
    EXPECT_EQ(kept.body, bytewise.body);
    // An HTTP/1.0 connection stays open only when the reply says so.
    EXPECT_NE(kept.head.find("\r\nconnection: keep-alive"), std::string::npos) << kept.head;
    // This request uses the default HTTP/1.1 with "Connection: close", so the server must close
    // after answering.
    c.Send(PostText(kTaskList, body, "Connection: close\r\n"));
    const RawReply last = c.Read();
    EXPECT_EQ(last.body, bytewise.body);
    EXPECT_NE(last.head.find("\r\nconnection: close"), std::string::npos) << last.head;
    EXPECT_TRUE(c.Closed());
}

TEST_F(HttpTest, UnreadableRequestsGetAFaultAndTheConnectionIsClosed) {
    // comment is a part the fault's comment text must contain.
    struct Case {
        const char* name;
        std::string request;
        std::string comment;
    };
    // The last four cases place a full valid request after the body so it would be answered if the
    // server read the framing the other way.
    const std::vector<Case> cases = {
        {"no request line", "POST\r\n\r\n", "request line"},
        {"space in the target", "POST /services/a b HTTP/1.1\r\n\r\n", "request line"},
        {"other protocol", "POST " + kTaskList + " HTTP/2.0\r\n\r\n", "HTTP/1.x"},
        {"length not a number", "POST " + kTaskList + " HTTP/1.1\r\nContent-Length: 1x\r\n\r\n",
         "Content-Length"},
        {"two lengths",
         "POST " + kTaskList + " HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "Content-Length"},
        {"unknown transfer coding",
         "POST " + kTaskList + " HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "chunked"},
        {"bad chunk size",
         "POST " + kTaskList + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "chunk"},
        {"header without name", "POST " + kTaskList + " HTTP/1.1\r\n: x\r\n\r\n", "header"},
        {"bad escape", "POST /services/%zz HTTP/1.1\r\n\r\n", "escape"},
        {"head too large",
         "POST " + kTaskList + " HTTP/1.1\r\nX: " + std::string(70 * 1024, 'x') + "\r\n\r\n",
         "exceed"},
        // Framing that two parties could read differently: a further request hidden in the
        // body must not be answered.
        {"length and chunks",
         "POST " + kTaskList + " HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked" +
             "\r\n\r\n0\r\n\r\n" + PostText(kTaskList, TaskListBody()),
         "Content-Length and Transfer-Encoding"},
        {"chunks and length",
         "POST " + kTaskList + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 0" +
             "\r\n\r\n" + PostText(kTaskList, TaskListBody()),
         "Content-Length and Transfer-Encoding"},
        {"chunks in HTTP/1.0",
         "POST " + kTaskList + " HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: " +
             "chunked\r\n\r\n0\r\n\r\n" + PostText(kTaskList, TaskListBody()),
         "HTTP/1.0"},
        {"chunks twice",
         "POST " + kTaskList + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" +
             "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + PostText(kTaskList, TaskListBody()),
         "twice"},
    };
    // Each case needs its own connection, because the server closes it after the fault.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(Port());
        conn.Send(c.request);
        const RawReply r = conn.Read();
        EXPECT_EQ(r.status, 400);
        const std::optional<FaultInfo> f = DecodeFault(r.body);
        ASSERT_TRUE(f.has_value()) << r.body;
        // Every unreadable request is expected to carry fault number "1".
        EXPECT_EQ(f->no, "1");
        EXPECT_NE(f->comment.find(c.comment), std::string::npos) << f->comment;
        EXPECT_TRUE(conn.Closed());
    }
    // After all the bad requests a normal one on a new connection must still be answered.
    EXPECT_EQ(velxtest::Post(Port(), kTaskList, TaskListBody()).status, 200);
}

// The stalled connection stays open for the whole test while the other connections are served.
TEST_F(HttpTest, ConnectionsAreServedSideBySideAndASlowClientHoldsUpNoOne) {
    // A client that sent half a request and stalls.
    RawConnection slow(Port());
    // Content-Length is 100 but only the 4 bytes "<Get" of the body are sent; the final send adds
    // the 27 bytes of the rest of the element and 100 - 4 - 27 = 69 spaces, so exactly 100 arrive.
    slow.Send("POST " + kTaskList + " HTTP/1.1\r\nContent-Length: 100\r\n\r\n<Get");

    // Controllers on connections of their own, stepping in turn.
    TDMStgMavo client;
    // One raw connection per controller; the tasks are registered through client, not over these
    // connections.
    std::vector<std::unique_ptr<RawConnection>> connections;
    std::vector<int> tasks;
    // Two controller identities as (ZNr, FNr, relative node): (7, 1, 0) and (7, 2, 3).
    for (const auto& [znr, fnr, relKnoten] : {std::tuple{7, 1, 0}, std::tuple{7, 2, 3}}) {
        connections.push_back(std::make_unique<RawConnection>(Port()));
        tasks.push_back(RegisterTask(client, Port(), znr, fnr, relKnoten));
    }
    // In each step every connection sends before any reply is read, so the requests are in flight
    // at the same time; step 0 sends "Init", later steps "Run", with a time one second later per
    // step.
    for (int step = 0; step < 5; ++step) {
        for (std::size_t i = 0; i < connections.size(); ++i) {
            const std::string payload =
                velxtest::Payload(tasks[i], kMidnight + step, step == 0 ? "Init" : "Run",
                                  kDefaultWishes, "", "", "", "");
            connections[i]->Send(PostText("/services/PDCallback/putMessage",
                                          Request("Message", "<Msg>" + payload + "</Msg>")));
        }
        for (auto& c : connections) {
            const RawReply r = c->Read();
            ASSERT_EQ(r.status, 200) << r.body;
            // The reply's Tx follows the step, 0 to 4, for each controller separately.
            EXPECT_EQ(DecodeRunReply(r.body).Tx(), step);
        }
    }

    // The slow client still gets its answer when it finishes.
    slow.Send(std::string("TaskListRequest xmlns=\"x\"/>").append(100 - 4 - 27, ' '));
    // The reply comes only now that the whole 100-byte body has arrived.
    EXPECT_EQ(slow.Read().status, 200);
}

} // namespace
} // namespace velxtest
