// The server client's requests against real servers on loopback ports: request texts and
// headers, status handling, transport failures, protocol lines and connection reuse.
#include "RequestTestSupport.h"
#include "TestServer.h"

#include "server_client/StgMavoDM.h"
#include "tests/common/SilentServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using sctest::LogLine;
using sctest::LogRecorder;
using sctest::RawHttpServer;
using sctest::Request;
using sctest::ScriptedReply;
using sctest::TestServer;

const std::string kHost = "127.0.0.1";

// Joins kHost, port and path into the full URL that SendMsg takes. The other operations take host
// and port apart and add their own path, as the cases below expect.
std::string Url(int port, const std::string& path) {
    return "http://" + kHost + ":" + std::to_string(port) + path;
}

// The status and body are captured by value, so the handler stays valid after the loop iteration
// that built it. It answers every request alike and ignores what was sent.
TestServer::Handler Answer(int status, std::string body) {
    return [status, body](const sctest::RecordedRequest&) { return ScriptedReply{status, body}; };
}

// regex_match must cover the whole text, so "Ausführungsdauer: 12 ms" matches while
// "Ausführungsdauer: 12ms" or anything with a prefix does not. The static pattern is compiled
// once.
bool IsDurationLine(const std::string& text) {
    static const std::regex pattern("Ausführungsdauer: [0-9]+ ms");
    return std::regex_match(text, pattern);
}

// --- Request texts ------------------------------------------------------------------------------

struct RequestCase {
    const char* name;
    // Runs one operation of a fresh client against the port. path and body are what the server
    // must then have recorded.
    std::function<void(TDMStgMavo&, int port)> call;
    std::string path;
    std::string body;
};

// One server serves all cases. Each case checks only the single request it added, by counting
// before the call.
TEST(Messaging, EveryOperationPostsItsExactRequestText) {
    TestServer server;
    const std::vector<RequestCase> cases = {
        {"SendMsg",
         [](TDMStgMavo& c, int port) {
             std::string reply;
             c.SendMsg(Url(port, "/services/FGService/addUnit"),
                       "<AddUnitRequest>1</AddUnitRequest>", reply);
         },
         "/services/FGService/addUnit", "<AddUnitRequest>1</AddUnitRequest>"},
        {"SendRunDaten",
         [](TDMStgMavo& c, int port) {
             // The payload with braces, semicolons and "<&>" must reach the server unescaped
             // inside <Msg>, unlike SetDataDir's value.
             c.SendRunDaten(kHost, port, "{1;2}/3!Grün<&>", lltInfo, lltError);
         },
         "/services/PDCallback/putMessage", Request("Message", "<Msg>{1;2}/3!Grün<&></Msg>")},
        {"CheckConnect", [](TDMStgMavo& c, int port) { c.CheckConnect(kHost, port); },
         "/services/PDService/getTaskList",
         Request("GetTaskListRequest",
                 "<Detail>false</Detail><StgKennung><ZNr>0</ZNr><FNr>0</FNr></StgKennung>")},
        {"SetDataDir",
         [](TDMStgMavo& c, int port) {
             // All five XML special characters are escaped, while the backslash and "ä" pass
             // through, as the expected body shows.
             c.SetDataDir(kHost, port, "C:\\Pläne & <Daten> 'a' \"b\"");
         },
         "/services/DDService/setDataDir",
         Request("SetDataDirRequest",
                 "<Value>C:\\Pläne &amp; &lt;Daten&gt; &apos;a&apos; &quot;b&quot;</Value>")},
        {"GetDataDir", [](TDMStgMavo& c, int port) { c.GetDataDir(kHost, port, "egal"); },
         "/services/DDService/getDataDir", Request("GetDataDirRequest", "<Value>egal</Value>")},
        {"ServerExit",
         [](TDMStgMavo& c, int port) { c.ServerExit(kHost, port, "VELX Server beenden"); },
         "/services/PDService/executeExit",
         Request("ExecuteExitRequest", "<Value>VELX Server beenden</Value>")},
    };
    for (const RequestCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        TDMStgMavo client;
        const std::size_t before = server.requests().size();
        tc.call(client, server.port());
        const auto requests = server.requests();
        // Exactly one request per operation: no probe or retry before it.
        ASSERT_EQ(requests.size(), before + 1);
        const sctest::RecordedRequest& r = requests.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, tc.path);
        EXPECT_EQ(r.body, tc.body);
        // The whole body must be one line, with neither CR nor LF.
        EXPECT_EQ(r.body.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(r.headers.count("Content-Type"), 1u);
        // The charset value keeps its double quotes; the server's own answers in the other tests
        // use the unquoted form.
        EXPECT_EQ(r.Header("Content-Type"), "text/xml;charset=\"utf-8\"");
        EXPECT_EQ(r.headers.count("Expect"), 0u);
    }
}

// --- Pure request pieces ------------------------------------------------------------------------

TEST(ServerRequests, EscapeXMLReplacesTheFiveCharactersOnce) {
    // "&lt;" becomes "&amp;lt;": text that is already escaped is escaped again, each "&" exactly
    // once.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain ä", "plain ä"},
        {"&lt;", "&amp;lt;"},
        {"<a href=\"x\">'&'</a>", "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;&lt;/a&gt;"},
        {"&&", "&amp;&amp;"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TDMStgMavo::EscapeXML(in), out) << in;
}

// The relative node is written only for rel of 1 or more. Zero and negative values, such as -5,
// leave it out, and the 32-bit extremes are printed as full decimals.
TEST(ServerRequests, StgKennungNamesTheRelativeNodeOnlyFromOne) {
    struct Case {
        int32_t z, f, rel;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {1, 2, 0, "<ZNr>1</ZNr><FNr>2</FNr>"},
        {1, 2, -5, "<ZNr>1</ZNr><FNr>2</FNr>"},
        {1, 2, 1, "<ZNr>1</ZNr><FNr>2</FNr><Relknoten>1</Relknoten>"},
        {-7, 0, 2, "<ZNr>-7</ZNr><FNr>0</FNr><Relknoten>2</Relknoten>"},
        {INT32_MAX, INT32_MIN, 0, "<ZNr>2147483647</ZNr><FNr>-2147483648</FNr>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDMStgMavo::StgKennung(c.z, c.f, c.rel), c.expected) << c.rel;
}

// --- SendMsg and SendRunDaten -------------------------------------------------------------------

struct StatusCase {
    int status;
    std::string body;
};

// A 201 reply counts as failure too, and the output string is set to the reply body only on
// success and emptied otherwise.
TEST(Messaging, SendMsgSucceedsOnlyWithStatus200) {
    const std::vector<std::pair<StatusCase, bool>> cases = {
        {{200, "<AddUnitResponse/>"}, true},
        {{200, ""}, true},
        {{201, "<created/>"}, false},
        {{404, "nicht da"}, false},
        {{500, "<Fault><faultstring>x</faultstring></Fault>"}, false},
    };
    // One server and one client for all statuses, so a failing status must not spoil the next
    // request on the same client.
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const auto& [reply, ok] : cases) {
        SCOPED_TRACE(reply.status);
        server.SetHandler(Answer(reply.status, reply.body));
        // Starts non-empty so the test shows the output is overwritten in both outcomes.
        std::string result = "stale";
        EXPECT_EQ(client.SendMsg(Url(server.port(), "/services/FGService/addUnit"), "<x/>", result),
                  ok);
        EXPECT_EQ(result, ok ? reply.body : "");
    }
    EXPECT_TRUE(log.lines.empty());
}

// The body comes back unchanged even for 500 and 404, so a caller cannot tell a fault reply from
// data by the return value alone.
TEST(Messaging, SendRunDatenReturnsTheReplyWhateverTheStatus) {
    const std::vector<StatusCase> cases = {
        {200, "1;2;3{A}"},
        {200, ""},
        {500, "<soap:Fault><faultstring>kaputt</faultstring></soap:Fault>"},
        {404, "nicht da"},
    };
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const StatusCase& c : cases) {
        server.SetHandler(Answer(c.status, c.body));
        EXPECT_EQ(client.SendRunDaten(kHost, server.port(), "x", lltInfo, lltError), c.body)
            << c.status;
    }
    EXPECT_TRUE(log.lines.empty());
}

// The fourth argument is the level of the protocol lines. Only lltDebug produces output here;
// every other level leaves the hook untouched.
TEST(Messaging, SendRunDatenLogsPayloadAndDurationOnlyAtDebugLevel) {
    TestServer server(Answer(200, "reply"));
    const std::string payload = "Ver-\r\nsuch\r\nzwei";
    for (TLogLevelType level : {lltCritical, lltError, lltWarning, lltNotice, lltInfo, lltDebug}) {
        // kLogLevelNames is indexed by the level value, so the trace names the level.
        SCOPED_TRACE(kLogLevelNames[level]);
        LogRecorder log;
        TDMStgMavo client;
        client.SetOnLogMsg(log.Hook());
        EXPECT_EQ(client.SendRunDaten(kHost, server.port(), payload, level, lltError), "reply");
        // The payload goes out unchanged; only the protocol line is flattened.
        EXPECT_EQ(server.requests().back().body, Request("Message", "<Msg>" + payload + "</Msg>"));
        if (level != lltDebug) {
            EXPECT_TRUE(log.lines.empty());
            continue;
        }
        ASSERT_EQ(log.lines.size(), 2u);
        // The expected text shows how the line is flattened: "Ver-\r\nsuch\r\nzwei" becomes
        // "Versuch zwei", so a hyphen followed by a line break vanishes with the break, and
        // another break becomes one space.
        EXPECT_EQ(log.lines[0], (LogLine{lltDebug, "Run-Request: Versuch zwei"}));
        EXPECT_EQ(log.lines[1].level, lltDebug);
        // The second line is the elapsed time in whole milliseconds.
        EXPECT_TRUE(IsDurationLine(log.lines[1].text)) << log.lines[1].text;
    }
}

// --- Process control requests -------------------------------------------------------------------

TEST(Messaging, CheckConnectIsTrueOnlyForStatus200AndSilent) {
    // Only 200 counts; 204, 404 and 500 give false even though the server answered. A closed port
    // gives false as well, and nothing is logged in any case.
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const auto& [status, ok] :
         std::vector<std::pair<int, bool>>{{200, true}, {204, false}, {404, false}, {500, false}}) {
        server.SetHandler(Answer(status, "<TaskList/>"));
        EXPECT_EQ(client.CheckConnect(kHost, server.port()), ok) << status;
    }
    EXPECT_FALSE(client.CheckConnect(kHost, sctest::UnusedPort()));
    EXPECT_TRUE(log.lines.empty());
}

// The reply's Value text is compared with the sent directory. Rules from the cases: ASCII letters
// compare without case, but "ä" and "Ä" differ. The status is not looked at. Without a Value
// element the whole reply body is compared. Entities and numeric references are resolved first, a
// raw "&" is accepted, and an unknown entity stays literal.
TEST(Messaging, SetDataDirComparesTheRepliedValueAsItStands) {
    struct Case {
        const char* name;
        std::string dir;
        StatusCase reply;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"same", "C:\\Daten", {200, "<R><Value>C:\\Daten</Value></R>"}, true},
        {"ASCII case ignored", "C:\\Daten\\Netz", {200, "<Value>c:\\DATEN\\netz</Value>"}, true},
        {"other letters keep their case", "C:\\Pläne", {200, "<Value>C:\\PLÄNE</Value>"}, false},
        {"other directory", "C:\\Daten", {200, "<Value>C:\\Andere</Value>"}, false},
        {"status not read", "C:\\Daten", {500, "<Value>C:\\Daten</Value>"}, true},
        {"no Value: the whole reply", "C:\\Daten", {200, "<Dir>C:\\Daten</Dir>"}, false},
        {"both empty", "", {200, "<Value></Value>"}, true},
        // The reply is XML: its entities are resolved before the comparison.
        {"escaped echo", "C:\\A&B", {200, "<Value>C:\\A&amp;B</Value>"}, true},
        {"escaped echo of all five",
         "<'&\">",
         {200, "<Value>&lt;&apos;&amp;&quot;&gt;</Value>"},
         true},
        {"character reference", "C:\\\u00c4", {200, "<Value>C:\\&#196;</Value>"}, true},
        {"raw echo", "C:\\A&B", {200, "<Value>C:\\A&B</Value>"}, true},
        {"unknown entity stays", "C:\\A&x;", {200, "<Value>C:\\A&x;</Value>"}, true},
    };
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetHandler(Answer(c.reply.status, c.reply.body));
        // Each request carries the directory escaped by EscapeXML, so the comparison is between
        // the raw value and the resolved echo.
        EXPECT_EQ(client.SetDataDir(kHost, server.port(), c.dir), c.expected);
        EXPECT_EQ(
            server.requests().back().body,
            Request("SetDataDirRequest", "<Value>" + TDMStgMavo::EscapeXML(c.dir) + "</Value>"));
    }
    EXPECT_TRUE(log.lines.empty());
}

// The Value text is returned whatever the status. A reply without a Value element is returned
// whole; the third argument is empty here.
TEST(Messaging, GetDataDirReturnsTheValueWhateverTheStatus) {
    const std::vector<std::pair<StatusCase, std::string>> cases = {
        {{200, "<GetDataDirResponse><Value>C:\\Daten</Value></GetDataDirResponse>"}, "C:\\Daten"},
        {{500, "<Value>D:\\x</Value>"}, "D:\\x"},
        {{200, "ohne Tag"}, "ohne Tag"},
    };
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const auto& [reply, expected] : cases) {
        server.SetHandler(Answer(reply.status, reply.body));
        EXPECT_EQ(client.GetDataDir(kHost, server.port(), ""), expected);
    }
    EXPECT_TRUE(log.lines.empty());
}

// True only when the Value element holds exactly "Exit Server now!", whatever the status. Without
// the "!", or the same text outside a Value element, the result is false.
TEST(Messaging, ServerExitLooksForTheExitMarkerOnly) {
    const std::vector<std::pair<StatusCase, bool>> cases = {
        {{200, "<R><Value>Exit Server now!</Value></R>"}, true},
        {{500, "<Value>Exit Server now!</Value>"}, true},
        {{200, "<Value>Exit Server now</Value>"}, false},
        {{200, "Exit Server now!"}, false},
        {{200, ""}, false},
    };
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const auto& [reply, expected] : cases) {
        server.SetHandler(Answer(reply.status, reply.body));
        EXPECT_EQ(client.ServerExit(kHost, server.port(), "VELX Server beenden"), expected)
            << reply.body;
    }
    EXPECT_TRUE(log.lines.empty());
}

// --- Requests without waiting ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Looks in on the request until it ends; false when it has not ended after ALimit.
bool Finish(THttpPending& ARequest, std::chrono::milliseconds ALimit = std::chrono::seconds(20)) {
    // The deadline is checked only after an unfinished Poll. A request that ends just at the limit
    // still counts, and false means ALimit has really passed.
    const auto end = Clock::now() + ALimit;
    while (!ARequest.Poll()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The started check sends the same request as CheckConnect. Answered is true for any HTTP answer,
// even 404, while ConnectAnswered is true only for 200.
TEST(Messaging, StatusCheckWithoutWaitingSendsCheckConnectsRequestAndJudgesItTheSame) {
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const auto& [status, ok] :
         std::vector<std::pair<int, bool>>{{200, true}, {404, false}, {500, false}}) {
        SCOPED_TRACE(status);
        server.SetHandler(Answer(status, "<TaskList/>"));
        // Cleared so that requests[0] is the started check and requests[1] is the waiting one.
        server.ClearRequests();
        std::unique_ptr<THttpPending> check = client.StartCheckConnect(kHost, server.port(), 5000);
        ASSERT_TRUE(check);
        ASSERT_TRUE(Finish(*check));
        EXPECT_TRUE(check->Answered());
        EXPECT_EQ(check->Response().Status, status);
        EXPECT_EQ(TDMStgMavo::ConnectAnswered(*check), ok);
        // Poll must stay true when called again after the end.
        EXPECT_TRUE(check->Poll()) << "an ended request stays ended";
        // The same request as the waiting probe's.
        EXPECT_EQ(client.CheckConnect(kHost, server.port()), ok);
        const std::vector<sctest::RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].path, "/services/PDService/getTaskList");
        EXPECT_EQ(requests[0].body, requests[1].body);
        EXPECT_EQ(requests[0].body,
                  Request("GetTaskListRequest", "<Detail>false</Detail><StgKennung><ZNr>0</ZNr>"
                                                "<FNr>0</FNr></StgKennung>"));
        EXPECT_EQ(requests[0].Header("Content-Type"), "text/xml;charset=\"utf-8\"");
    }
    // With nothing listening the request still ends. It is not answered and carries an error text.
    std::unique_ptr<THttpPending> nobody =
        client.StartCheckConnect(kHost, sctest::UnusedPort(), 5000);
    ASSERT_TRUE(nobody);
    ASSERT_TRUE(Finish(*nobody));
    EXPECT_FALSE(nobody->Answered());
    EXPECT_FALSE(TDMStgMavo::ConnectAnswered(*nobody));
    EXPECT_FALSE(nobody->Error().empty());
    EXPECT_TRUE(log.lines.empty());
}

// A server that accepts and never answers: the request ends at its own deadline, long before
// the server gives up, and one that is dropped while under way goes at once.
TEST(Messaging, ARequestWithoutWaitingEndsAtItsDeadlineOrWhenDropped) {
    // The silent server keeps the connection for 60 s, far beyond the 300 ms deadline. Finish's 30
    // s limit therefore only catches a request that ignores its deadline.
    testutil::SilentServer silent(std::chrono::seconds(60));
    TDMStgMavo client;
    std::unique_ptr<THttpPending> check = client.StartCheckConnect(kHost, silent.Port(), 300);
    ASSERT_TRUE(check);
    ASSERT_TRUE(Finish(*check, std::chrono::seconds(30)));
    EXPECT_FALSE(check->Answered());
    EXPECT_FALSE(TDMStgMavo::ConnectAnswered(*check));
    EXPECT_FALSE(check->Error().empty());
    // The request text did go out before the deadline ended the request.
    EXPECT_NE(silent.Received().find("GetTaskListRequest"), std::string::npos);

    // Counted before the request starts: it may have gone out by the time it is returned.
    const std::size_t before = silent.Received().size();
    // A 600000 ms (ten-minute) deadline, so only dropping the object can end it within the test.
    std::unique_ptr<THttpPending> slow = client.StartCheckConnect(kHost, silent.Port(), 600000);
    ASSERT_TRUE(slow);
    const auto sent = Clock::now() + std::chrono::seconds(20);
    // Waits up to 20 s for the request bytes to arrive. Meanwhile Poll must report the request as
    // still under way.
    while (silent.Received().size() == before && Clock::now() < sent) {
        EXPECT_FALSE(slow->Poll());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(silent.Received().size(), before) << "the request went out";
    const auto dropped = Clock::now();
    // Destroying the pending request must return within a second, even with the connection open
    // and no answer.
    slow.reset();
    EXPECT_LT(Clock::now() - dropped, std::chrono::seconds(1));
}

// The started stop request is judged by the same rule as ServerExit and sends the same body to
// executeExit. ServerExited is a member call, since it writes to the client's log.
TEST(Messaging, StopRequestWithoutWaitingIsJudgedLikeServerExit) {
    const std::vector<std::pair<StatusCase, bool>> cases = {
        {{200, "<R><Value>Exit Server now!</Value></R>"}, true},
        {{500, "<Value>Exit Server now!</Value>"}, true},
        {{200, "<Value>Exit Server now</Value>"}, false},
    };
    TestServer server;
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    for (const auto& [reply, expected] : cases) {
        SCOPED_TRACE(reply.body);
        server.SetHandler(Answer(reply.status, reply.body));
        server.ClearRequests();
        std::unique_ptr<THttpPending> exit =
            client.StartServerExit(kHost, server.port(), "VELX Server beenden", 5000);
        ASSERT_TRUE(exit);
        ASSERT_TRUE(Finish(*exit));
        // The started request and the waiting call must agree on every case.
        EXPECT_EQ(client.ServerExited(*exit), expected);
        EXPECT_EQ(client.ServerExit(kHost, server.port(), "VELX Server beenden"), expected);
        const std::vector<sctest::RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].path, "/services/PDService/executeExit");
        EXPECT_EQ(requests[0].body, requests[1].body);
    }
    EXPECT_TRUE(log.lines.empty());
    // No answer: one warning, as the waiting request writes it.
    std::unique_ptr<THttpPending> exit =
        client.StartServerExit(kHost, sctest::UnusedPort(), "VELX Server beenden", 5000);
    ASSERT_TRUE(exit);
    ASSERT_TRUE(Finish(*exit));
    EXPECT_FALSE(client.ServerExited(*exit));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, lltWarning);
    // rfind with position 0 succeeds only at the start, so this is a prefix test. The next check
    // requires a message after the prefix.
    EXPECT_EQ(log.lines[0].text.rfind("Fehler beim Beenden des VELX Server: ", 0), 0u);
    EXPECT_GT(log.lines[0].text.size(),
              std::string("Fehler beim Beenden des VELX Server: ").size());
}

// --- Transport failures -------------------------------------------------------------------------

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare limits the text to prefix.size() characters; a text shorter than the prefix compares
    // unequal, so the result is false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Two kinds of failure: a port with no listener, and an answer whose body ends early. Every
// operation must report failure through its return value, with and without a log hook. With a
// hook, each line is written at the level its operation uses.
TEST(Messaging, TransportFailuresAreCaughtAndLoggedAsEachOperationSays) {
    RawHttpServer brokenOff(
        [](const RawHttpServer::Request&) { return RawHttpServer::BrokenOff(); });
    const std::vector<std::pair<const char*, int>> endpoints = {
        {"unreachable", sctest::UnusedPort()}, {"answer broken off", brokenOff.port()}};
    for (const auto& [name, port] : endpoints) {
        for (bool withHook : {true, false}) {
            SCOPED_TRACE(std::string(name) + (withHook ? " with hook" : " without hook"));
            LogRecorder log;
            TDMStgMavo client;
            if (withHook) client.SetOnLogMsg(log.Hook());

            // The stale value must be emptied, as on a non-200 reply.
            std::string reply = "stale";
            EXPECT_FALSE(client.SendMsg(Url(port, "/services/FGService/addUnit"), "<x/>", reply));
            EXPECT_EQ(reply, "");
            EXPECT_FALSE(client.CheckConnect(kHost, port));
            // The fifth argument sets the failure line's level, lltWarning here. The
            // answer-broken-off test below passes lltError and gets an error line.
            EXPECT_EQ(client.SendRunDaten(kHost, port, "1;2", lltDebug, lltWarning), "");
            EXPECT_FALSE(client.SetDataDir(kHost, port, "C:\\Daten"));
            EXPECT_EQ(client.GetDataDir(kHost, port, ""), "");
            EXPECT_FALSE(client.ServerExit(kHost, port, "VELX Server beenden"));
            if (!withHook) continue;

            // SendMsg and CheckConnect stay silent; the others write one line each, ending in
            // the transport's message.
            const std::vector<LogLine> expected = {
                {lltDebug, "Run-Request: 1;2"},
                {lltWarning, "Fehler bei der Datenanforderung: "},
                {lltError, "Fehler beim Setzen des Datenverzeichnisses \"C:\\Daten\": "},
                {lltError, "Fehler beim Lesen des Datenverzeichnisses: "},
                {lltWarning, "Fehler beim Beenden des VELX Server: "},
            };
            ASSERT_EQ(log.lines.size(), expected.size());
            EXPECT_EQ(log.lines[0], expected[0]);
            for (std::size_t i = 1; i < expected.size(); ++i) {
                EXPECT_EQ(log.lines[i].level, expected[i].level) << log.lines[i];
                EXPECT_TRUE(StartsWith(log.lines[i].text, expected[i].text)) << log.lines[i];
                // Longer than the prefix, so a message really follows it.
                EXPECT_GT(log.lines[i].text.size(), expected[i].text.size()) << log.lines[i];
            }
        }
    }
}

// --- Connections --------------------------------------------------------------------------------

TEST(Messaging, OneClientKeepsOneConnectionPerServer) {
    // One reply fits every operation: it is non-empty for SendRunDaten, a 200 for CheckConnect and
    // SendMsg, and carries the exit marker for ServerExit.
    const auto ok = [](const RawHttpServer::Request&) {
        return RawHttpServer::Full(200, "<Value>Exit Server now!</Value>");
    };
    RawHttpServer first(ok);
    RawHttpServer second(ok);
    TDMStgMavo client;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(client.SendRunDaten(kHost, first.port(), "x", lltInfo, lltError).empty());
        EXPECT_FALSE(client.SendRunDaten(kHost, second.port(), "y", lltInfo, lltError).empty());
    }
    EXPECT_TRUE(client.CheckConnect(kHost, first.port()));
    std::string reply;
    EXPECT_TRUE(client.SendMsg(Url(first.port(), "/services/FGService/addUnit"), "<x/>", reply));
    EXPECT_TRUE(client.ServerExit(kHost, second.port(), "VELX Server beenden"));

    // First: three SendRunDaten, one CheckConnect and one SendMsg make five. Second: three
    // SendRunDaten and one ServerExit make four.
    EXPECT_EQ(first.requests().size(), 5u);
    EXPECT_EQ(second.requests().size(), 4u);
    // Switching between the two servers must not drop either connection: each server accepted only
    // one.
    EXPECT_EQ(first.connections(), 1);
    EXPECT_EQ(second.connections(), 1);
}

TEST(Messaging, AnswerBrokenOffIsOneFailedStepAndTheNextStepReconnects) {
    int calls = 0;
    // calls is touched only on the server thread, so the first request is broken off and every
    // later one is answered.
    RawHttpServer server([&calls](const RawHttpServer::Request&) {
        return ++calls == 1 ? RawHttpServer::BrokenOff() : RawHttpServer::Full(200, "1;2");
    });
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());
    EXPECT_EQ(client.SendRunDaten(kHost, server.port(), "x", lltInfo, lltError), "");
    EXPECT_EQ(client.SendRunDaten(kHost, server.port(), "x", lltInfo, lltError), "1;2");
    EXPECT_EQ(client.SendRunDaten(kHost, server.port(), "x", lltInfo, lltError), "1;2");
    // The broken-off answer ends the first connection; the second call opens a new one and the
    // third reuses it, giving two.
    EXPECT_EQ(server.connections(), 2);
    ASSERT_EQ(log.lines.size(), 1u);
    // The failure line takes the level passed as the fifth argument, lltError here.
    EXPECT_EQ(log.lines[0].level, lltError);
    EXPECT_TRUE(StartsWith(log.lines[0].text, "Fehler bei der Datenanforderung: "));
}

} // namespace
