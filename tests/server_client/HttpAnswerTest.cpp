// The transport against servers that answer wrongly, byte for byte: every request ends with the
// answer or a clear error, by its deadline, and never reaches the server twice.
#include "server_client/HttpClient.h"
#include "tests/common/ScriptedServer.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/time.h>
#endif

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testutil;
using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// What a request came to: the answer, or the error and its kind, and how long it took.
struct Outcome {
    bool answered = false;
    long status = 0;
    std::string body;
    std::string error;
    THttpFailure failure = THttpFailure::Other;
    long ms = 0;
};

Outcome PostTo(THttpClient& client, const std::string& url, long timeoutMs,
               const std::string& body = "<Message/>") {
    Outcome o;
    const auto start = Clock::now();
    try {
        THttpResponse r = client.Post(url, body, timeoutMs);
        o.answered = true;
        o.status = r.Status;
        o.body = std::move(r.Body);
    } catch (const EHttpError& e) {
        o.error = e.what();
        o.failure = e.Failure();
    }
    o.ms = MsSince(start);
    return o;
}

std::string Chunked(const std::string& chunks) {
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks;
}

// A raw answer and what the client makes of it. An error is expected well before the deadline
// unless the case says it ends at the deadline.
struct RawCase {
    const char* what;
    Script script;
    long status;      // expected status, or 0 for an error
    std::string text; // the expected body, or a part of the expected error
    bool atDeadline;  // the request ends by its deadline, not before
};

TEST(HttpAnswer, EveryRawAnswerEndsInItsAnswerOrAClearErrorByTheDeadline) {
    const std::string megabyte(1 << 20, 'x');
    const RawCase cases[] = {
        {"a chunk size that wraps around",
         {Read(), Send(Chunked("ffffffffffffffec\r\nabc")), Hold()},
         0,
         "longer than 16 MB",
         false},
        {"a chunk size that wraps around, with bytes after it",
         {Read(), Send(Chunked("ffffffffffffffec\r\n")), SendForever(megabyte)},
         0,
         "longer than 16 MB",
         false},
        {"chunks that grow past the limit",
         {Read(), Send(Chunked("")), SendForever("100000\r\n" + megabyte + "\r\n")},
         0,
         "longer than 16 MB",
         false},
        {"a length past the limit (1000 MB)",
         {Read(), Send("HTTP/1.1 200 OK\r\nContent-Length: 1048576000\r\n\r\n"),
          SendForever(megabyte)},
         0,
         "longer than 16 MB",
         false},
        {"a length that overflows",
         {Read(), Send("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551620\r\n\r\nabcd"),
          Hold()},
         0,
         "Invalid HTTP answer",
         false},
        {"a status of seven digits",
         {Read(), Send("HTTP/1.1 2000000 OK\r\nContent-Length: 2\r\n\r\nok"), Hold()},
         0,
         "Invalid HTTP answer",
         false},
        {"no HTTP at all",
         {Read(), Send("\xFF\xFE garbage\r\n\r\n"), Hold()},
         0,
         "Invalid HTTP answer",
         false},
        {"a head that never ends",
         {Read(), Send("HTTP/1.1 200 OK\r\n"),
          SendForever("X-Filler: " + std::string(1000, 'a') + "\r\n")},
         0,
         "longer than 64 KB",
         false},
        {"lines that end in a bare LF",
         {Read(), Send("HTTP/1.1 200 OK\nContent-Length: 2\n\nok"), Hold()},
         0,
         "bare LF",
         false},
        {"Content-Length and chunked together",
         {Read(),
          Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
               "3\r\nabc\r\n0\r\n\r\n"),
          Hold()},
         0,
         "Invalid HTTP answer",
         false},
        {"a change of protocol nobody asked for",
         {Read(), Send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n"), Hold()},
         0,
         "101",
         false},
        {"closed after the request was read",
         {Read(), Close()},
         0,
         "Empty reply from server",
         false},
        {"closed in the middle of the body",
         {Read(), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), Close()},
         0,
         "Connection closed before the whole answer came",
         false},
        {"204 No Content",
         {Read(), Send("HTTP/1.1 204 No Content\r\n\r\n"), Hold()},
         204,
         "",
         false},
        {"304 Not Modified with a length",
         {Read(),
          Send("HTTP/1.1 304 Not Modified\r\n"
               "Content-Length: 10\r\n\r\n"),
          Hold()},
         304,
         "",
         false},
        {"100 Continue before the answer",
         {Read(), Send("HTTP/1.1 100 Continue\r\n\r\n"), Pause(50), Send(kOk), Hold()},
         200,
         "ok",
         false},
        {"chunk extensions and a trailer",
         {Read(),
          Send(Chunked("5;name=value\r\nhello\r\n6 ; x\r\n world\r\n0\r\n"
                       "Trailer-Field: 1\r\n\r\n")),
          Hold()},
         200,
         "hello world",
         false},
        {"HTTP/1.0 read to the end of the connection",
         {Read(), Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\nuntil the end"), Close()},
         200,
         "until the end",
         false},
        {"header names in any case",
         {Read(),
          Send("HTTP/1.1 500 Server Error\r\ncOnTeNt-LeNgTh: 4\r\nCONNECTION: keep-alive"
               "\r\n\r\nfail"),
          Hold()},
         500,
         "fail",
         false},
        {"chunked in capitals",
         {Read(), Send("HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: CHUNKED\r\n\r\n2\r\nok\r\n0\r\n\r\n"),
          Hold()},
         200,
         "ok",
         false},
        {"a byte at a time", {Read(), SendSlowly(kOk, 3), Hold()}, 200, "ok", false},
        {"nothing at all", {Read(), Hold()}, 0, "timed out", true},
        {"a byte every 100 ms without end",
         {Read(), Send("HTTP/1.1 200 OK\r\n"), SendSlowly(std::string(10000, 'a'), 100)},
         0,
         "timed out",
         true},
        {"the answer after the deadline",
         {Read(), Pause(2500), Send(kOk), Hold()},
         0,
         "timed out",
         true},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({c.script});
        THttpClient client;
        const long timeoutMs = c.atDeadline ? 1000 : 8000;
        const Outcome o = PostTo(client, server.Url(), timeoutMs);
        if (c.status != 0) {
            EXPECT_TRUE(o.answered) << o.error;
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.body, c.text);
        } else {
            EXPECT_FALSE(o.answered) << o.status << " " << o.body.substr(0, 100);
            EXPECT_NE(o.error.find(c.text), std::string::npos) << o.error;
        }
        if (c.atDeadline) {
            EXPECT_EQ(o.failure, THttpFailure::TimedOut);
            EXPECT_GE(o.ms, timeoutMs - 20);
            EXPECT_LE(o.ms, timeoutMs + 700);
        } else {
            // Long before the deadline: nothing waits for bytes that cannot come.
            EXPECT_LT(o.ms, 4000);
        }
        // The request reached the server once.
        EXPECT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Connections(), 1);
    }
}

// A request the server may have read is never sent again, even on a kept-alive connection that
// the server closes after acting on it; the next request takes a new connection.
TEST(HttpAnswer, ARequestTheServerMayHaveReadIsNeverSentTwice) {
    ScriptedServer server({{Read(), Send(kOk), Read(), Close()}, {Read(), Send(kOk)}});
    THttpClient client;
    EXPECT_TRUE(PostTo(client, server.Url(), 5000, "step 1").answered);
    const Outcome second = PostTo(client, server.Url(), 5000, "step 2");
    EXPECT_FALSE(second.answered);
    EXPECT_NE(second.error.find("Empty reply from server"), std::string::npos) << second.error;
    EXPECT_LT(second.ms, 3000);
    const Outcome third = PostTo(client, server.Url(), 5000, "step 3");
    EXPECT_TRUE(third.answered) << third.error;
    EXPECT_EQ(server.Requests(), (std::vector<std::string>{"step 1", "step 2", "step 3"}));
    EXPECT_EQ(server.Connections(), 2);
}

// A kept-alive connection that the server closed while it waited, or that holds bytes nobody
// asked for, is replaced before the request goes out: the request arrives once, and answers.
TEST(HttpAnswer, AConnectionSeenClosedOrDirtyBeforeSendingIsReplacedSilently) {
    struct Case {
        const char* what;
        Script first;
    };
    const Case cases[] = {
        {"closed after its answer", {Read(), Send(kOk), Close()}},
        {"bytes after its answer, then closed",
         {Read(), Send(kOk + "garbage"), Pause(50), Close()}},
        {"bytes after the answer", {Read(), Send(kOk + "HTTP/1.1 200 OK\r\n"), Hold()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({c.first, {Read(), Send(kOk), Read(), Send(kOk)}});
        THttpClient client;
        EXPECT_TRUE(PostTo(client, server.Url(), 5000, "a").answered);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Outcome b = PostTo(client, server.Url(), 5000, "b");
        EXPECT_TRUE(b.answered) << b.error;
        EXPECT_EQ(b.body, "ok");
        EXPECT_TRUE(PostTo(client, server.Url(), 5000, "c").answered);
        EXPECT_EQ(server.Requests(), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(server.Connections(), 2);
    }
}

#ifndef _WIN32
extern "C" void OnAlarm(int) {}

// Signals cut the waits short; each wait goes on for the time that is left, so that the request
// still ends at its deadline.
TEST(HttpAnswer, SignalsDuringTheWaitDoNotExtendTheDeadline) {
    struct sigaction action {};
    action.sa_handler = OnAlarm; // without SA_RESTART: every signal interrupts the wait
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    sigaction(SIGALRM, &action, &before);
    itimerval every100ms{{0, 100000}, {0, 100000}};
    setitimer(ITIMER_REAL, &every100ms, nullptr);

    ScriptedServer silent({{Read(), Hold()}});
    ScriptedServer late({{Read(), Pause(600), Send(kOk)}});
    THttpClient client;
    const Outcome timedOut = PostTo(client, silent.Url(), 1000);
    const Outcome answered = PostTo(client, late.Url(), 3000);

    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);

    EXPECT_EQ(timedOut.failure, THttpFailure::TimedOut) << timedOut.error;
    EXPECT_GE(timedOut.ms, 980);
    EXPECT_LE(timedOut.ms, 1700);
    EXPECT_TRUE(answered.answered) << answered.error;
}
#endif

// The deadline is one for the whole request: a server that takes the connection but never reads
// the request stops the sending, and the request ends at its deadline all the same.
TEST(HttpAnswer, TheDeadlineCoversSendingAsWellAsReceiving) {
    ScriptedServer stuck({{Pause(5000)}});
    THttpClient client;
    const Outcome o = PostTo(client, stuck.Url(), 1000, std::string(64 << 20, 'x'));
    EXPECT_EQ(o.failure, THttpFailure::TimedOut) << o.error;
    EXPECT_GE(o.ms, 980);
    EXPECT_LE(o.ms, 1700);
}

// A person hears of a request that waits long, once, and the request goes on.
TEST(HttpAnswer, ALongWaitIsNoticedOnceAndTheRequestGoesOn) {
    ScriptedServer slow({{Read(), Pause(900), Send(kOk), Read(), Send(kOk)}});
    THttpClient client;
    std::vector<long> waited;
    client.SetWaitNotice(300, [&](const std::string& url, long waitedMs, long timeoutMs) {
        EXPECT_EQ(url, slow.Url());
        EXPECT_EQ(timeoutMs, 5000);
        waited.push_back(waitedMs);
    });
    const Outcome o = PostTo(client, slow.Url(), 5000);
    EXPECT_TRUE(o.answered) << o.error;
    ASSERT_EQ(waited.size(), 1u);
    EXPECT_GE(waited[0], 290);
    EXPECT_LT(waited[0], 800);
    // A request that does not wait that long goes unnoticed.
    EXPECT_TRUE(PostTo(client, slow.Url(), 5000).answered);
    EXPECT_EQ(waited.size(), 1u);
}

// The request that a window's timer moves on ends the same ways, without ever blocking.
TEST(HttpAnswer, ARequestMovedOnByATimerEndsInItsAnswerOrAnErrorByItsDeadline) {
    struct Case {
        const char* what;
        Script script;
        bool answered;
        std::string text;
        bool atDeadline;
    };
    const Case cases[] = {
        {"an answer", {Read(), Pause(100), Send(kOk), Hold()}, true, "ok", false},
        {"nothing", {Read(), Hold()}, false, "timed out", true},
        {"a chunk size that wraps around",
         {Read(), Send(Chunked("ffffffffffffffec\r\nabc")), Hold()},
         false,
         "longer than 16 MB",
         false},
        {"closed", {Read(), Close()}, false, "Empty reply from server", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server({c.script});
        THttpClient client;
        const auto start = Clock::now();
        std::unique_ptr<THttpPending> pending = client.StartPost(server.Url(), "x", 800);
        long longestPoll = 0;
        while (MsSince(start) < 5000) {
            const auto before = Clock::now();
            const bool done = pending->Poll();
            longestPoll = std::max(longestPoll, MsSince(before));
            if (done) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const long ms = MsSince(start);
        EXPECT_LT(longestPoll, 100);
        EXPECT_EQ(pending->Answered(), c.answered) << pending->Error();
        if (c.answered)
            EXPECT_EQ(pending->Response().Body, c.text);
        else
            EXPECT_NE(pending->Error().find(c.text), std::string::npos) << pending->Error();
        if (c.atDeadline) {
            EXPECT_GE(ms, 790);
            EXPECT_LE(ms, 1500);
        } else {
            EXPECT_LT(ms, 700);
        }
    }
}

} // namespace
