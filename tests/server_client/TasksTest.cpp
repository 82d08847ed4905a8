// Task registration, object lists and the element list, against real servers on loopback ports.
#include "RequestTestSupport.h"
#include "TestServer.h"

#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"
#include "server_client/XMLDoc.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using sctest::LogLine;
using sctest::LogRecorder;
using sctest::RawHttpServer;
using sctest::RecordedRequest;
using sctest::Request;
using sctest::ScriptedReply;
using sctest::TestServer;

// Every client call and test server in this file uses this loopback address, so no request leaves
// the machine.
const std::string kHost = "127.0.0.1";
// These four service paths are what Serve dispatches on and what the request-order assertions
// compare against; any other path gets the default reply.
const std::string kGetTaskList = "/services/PDService/getTaskList";
const std::string kRemoveTask = "/services/PDService/removeTask";
const std::string kSetTask = "/services/PDService/setTask";
const std::string kGetObjectList = "/services/PDService/getObjectList";

// Shaped like the central's template: one "%s" for the identity.
const std::string kSetTaskTemplate = Request(
    "SetTaskRequest", "<ID>0</ID><StgKennung>%s</StgKennung><Callback><URL>http://localhost:9010/"
                      "velx/callback</URL></Callback><Cycle><IntervallSec>60</IntervallSec></"
                      "Cycle><TaskElement><MessageType>MeldungType</MessageType></TaskElement>");
// RecieveTaskDaten hands back the SetTask reply body as its result, so the tests compare the
// return value with this text.
const std::string kSetTaskReply = "<SetTaskResponse><ID>42</ID></SetTaskResponse>";

// Builds the expected SetTask body. Only the first "%s" is replaced: the two characters become the
// identity, so "<ZNr>3</ZNr><FNr>4</FNr>" lands inside StgKennung. The template must hold a "%s".
std::string SetTaskBody(const std::string& kennung) {
    std::string body = kSetTaskTemplate;
    body.replace(body.find("%s"), 2, kennung);
    return body;
}

// Expected body of the task-list query: Detail is always false and the identity sits inside
// StgKennung.
std::string GetTaskListBody(const std::string& kennung) {
    return Request("GetTaskListRequest",
                   "<Detail>false</Detail><StgKennung>" + kennung + "</StgKennung>");
}

// Takes the ID already in the escaped form it must have on the wire, so cases can spell out entity
// forms such as "7&lt;/ID&gt;&amp;x".
std::string RemoveTaskBody(const std::string& escapedId) {
    return Request("RemoveTaskRequest", "<ID>" + escapedId + "</ID>");
}

// Replies by service; what is not scripted answers 200 with an empty body.
struct Script {
    // By default the task list is empty, so no removal requests are sent, and SetTask answers
    // kSetTaskReply. Each test overrides only the reply it varies.
    ScriptedReply taskList{200, "<TaskList/>"};
    ScriptedReply removeTask{200, ""};
    ScriptedReply setTask{200, kSetTaskReply};
    ScriptedReply objectList{200, "<ObjectList/>"};
};

// The script is captured by value, so the handler stays usable after the caller's Script is gone
// and later changes to that Script do not reach it.
TestServer::Handler Serve(Script script) {
    return [script](const RecordedRequest& r) {
        if (r.path == kGetTaskList) return script.taskList;
        if (r.path == kRemoveTask) return script.removeTask;
        if (r.path == kSetTask) return script.setTask;
        if (r.path == kGetObjectList) return script.objectList;
        return ScriptedReply{};
    };
}

// Reduces recorded requests to their paths so that the order of service calls can be compared as
// one vector.
std::vector<std::string> Paths(const std::vector<RecordedRequest>& requests) {
    std::vector<std::string> paths;
    for (const RecordedRequest& r : requests)
        paths.push_back(r.path);
    return paths;
}

// Keeps lines at lltWarning and at every level ordered below it. This drops the lltDebug request
// and duration lines, so tests compare only warnings and errors.
std::vector<LogLine> Errors(const LogRecorder& log) {
    std::vector<LogLine> out;
    for (const LogLine& l : log.lines)
        if (l.level <= lltWarning) out.push_back(l);
    return out;
}

// regex_match must match the whole text: "Ausführungsdauer: 17 ms" passes, while the same text
// with anything appended fails. The pattern is compiled once and reused.
bool IsDurationLine(const LogLine& line) {
    static const std::regex pattern("Ausführungsdauer: [0-9]+ ms");
    return line.level == lltDebug && std::regex_match(line.text, pattern);
}

// When text is shorter than prefix, the compare covers all of text and finds it unequal, so the
// result is false rather than an out-of-range access.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// --- RecieveTaskDaten ---------------------------------------------------------------------------

TEST(Tasks, RemovesEveryListedTaskWithAnIDThenSetsTheNewTask) {
    Script script;
    // Three tasks, the middle one without an ID. Only IDs 11 and 13 may be removed, and in list
    // order.
    script.taskList.body = "<GetTaskListResponse><Task><ID>11</ID><Name>a</Name></Task>"
                           "<Task><Name>ohne ID</Name></Task><Task><ID>13</ID></Task>"
                           "</GetTaskListResponse>";
    TestServer server(Serve(script));
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());

    EXPECT_EQ(client.RecieveTaskDaten(kHost, server.port(), 3, 4, 0, kSetTaskTemplate),
              kSetTaskReply);

    // ZNr and FNr come from arguments 3 and 4. With relknoten 0 no Relknoten element is added; see
    // IdentityIsSentWithRelknotenOnlyFromOne.
    const std::string kennung = "<ZNr>3</ZNr><FNr>4</FNr>";
    const auto requests = server.requests();
    ASSERT_EQ(Paths(requests),
              (std::vector<std::string>{kGetTaskList, kRemoveTask, kRemoveTask, kSetTask}));
    EXPECT_EQ(requests[0].body, GetTaskListBody(kennung));
    EXPECT_EQ(requests[1].body, RemoveTaskBody("11"));
    EXPECT_EQ(requests[2].body, RemoveTaskBody("13"));
    EXPECT_EQ(requests[3].body, SetTaskBody(kennung));

    // Six lines. The task-list and set-task requests are each followed by a duration line, while
    // each removal logs only its request.
    ASSERT_EQ(log.lines.size(), 6u);
    EXPECT_EQ(log.lines[0], (LogLine{lltDebug, "GetTaskList-Request: " + requests[0].body}));
    EXPECT_TRUE(IsDurationLine(log.lines[1])) << log.lines[1];
    EXPECT_EQ(log.lines[2], (LogLine{lltDebug, "RemoveTask-Request: " + requests[1].body}));
    EXPECT_EQ(log.lines[3], (LogLine{lltDebug, "RemoveTask-Request: " + requests[2].body}));
    EXPECT_EQ(log.lines[4], (LogLine{lltDebug, "SetTask-Request: " + requests[3].body}));
    EXPECT_TRUE(IsDurationLine(log.lines[5])) << log.lines[5];
}

// Whatever the task list looks like, including failures, the SetTask request is still sent last
// and its reply returned.
TEST(Tasks, TaskListVariantsStillEndWithTheSetTaskRequest) {
    struct Case {
        const char* name;
        ScriptedReply taskList;
        std::vector<std::string> removedIds; // as they must appear in the removal requests
        std::vector<LogLine> errors;         // a text ending in ": " is a prefix
    };
    // The ID cases show that an ID's text is escaped again before it is sent. The CDATA content
    // 1</ID><ID>2 goes out as 1&lt;/ID&gt;&lt;ID&gt;2, quotes become &quot; and &apos;, and a
    // namespaced list is still read by local names.
    const std::vector<Case> cases = {
        {"empty list", {200, "<TaskList/>"}, {}, {}},
        {"empty reply", {200, ""}, {}, {}},
        {"malformed list",
         {200, "<TaskList><Task><ID>1</ID></Task>"},
         {},
         {{lltError, "Fehler beim Empfangen der Daten: "}}},
        {"status 500",
         {500, "<Fault>kaputt</Fault>"},
         {},
         {{lltError, "Fehler bei der Datenanforderung: HTTP-Status: <Fault>kaputt</Fault>"}}},
        {"namespaced list",
         {200, "<p:TaskList xmlns:p=\"urn:x\"><p:Task><p:ID>3</p:ID></p:Task></p:TaskList>"},
         {"3"},
         {}},
        // A number from outside must not change the removal request's structure.
        {"ID with markup",
         {200, "<L><T><ID>7&lt;/ID&gt;&amp;x</ID></T></L>"},
         {"7&lt;/ID&gt;&amp;x"},
         {}},
        {"ID in CDATA",
         {200, "<L><T><ID><![CDATA[1</ID><ID>2]]></ID></T></L>"},
         {"1&lt;/ID&gt;&lt;ID&gt;2"},
         {}},
        {"ID with quotes", {200, "<L><T><ID>a\"b'c</ID></T></L>"}, {"a&quot;b&apos;c"}, {}},
    };
    // Each case gets a fresh server, client and log, so recorded requests and log lines start
    // empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.taskList = c.taskList;
        TestServer server(Serve(script));
        LogRecorder log;
        TDMStgMavo client;
        client.SetOnLogMsg(log.Hook());

        EXPECT_EQ(client.RecieveTaskDaten(kHost, server.port(), 1, 2, 0, kSetTaskTemplate),
                  kSetTaskReply);

        // Expected order: the task list first, one removal per expected ID, and the set task last,
        // with bodies in matching positions.
        std::vector<std::string> expectedPaths{kGetTaskList};
        std::vector<std::string> expectedBodies{GetTaskListBody("<ZNr>1</ZNr><FNr>2</FNr>")};
        for (const std::string& id : c.removedIds) {
            expectedPaths.push_back(kRemoveTask);
            expectedBodies.push_back(RemoveTaskBody(id));
        }
        expectedPaths.push_back(kSetTask);
        expectedBodies.push_back(SetTaskBody("<ZNr>1</ZNr><FNr>2</FNr>"));
        const auto requests = server.requests();
        ASSERT_EQ(Paths(requests), expectedPaths);
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].body, expectedBodies[i]);

        const std::vector<LogLine> errors = Errors(log);
        ASSERT_EQ(errors.size(), c.errors.size());
        for (std::size_t i = 0; i < errors.size(); ++i) {
            EXPECT_EQ(errors[i].level, c.errors[i].level);
            // Error texts that carry a parser or transport detail are matched only up to the ": "
            // that ends the expected prefix.
            if (c.errors[i].text.ends_with(": "))
                EXPECT_TRUE(StartsWith(errors[i].text, c.errors[i].text)) << errors[i];
            else
                EXPECT_EQ(errors[i].text, c.errors[i].text);
        }
    }
}

// A failing SetTask status does not empty the result. The fault body is still returned, and
// exactly one error line is added.
TEST(Tasks, SetTaskReplyWithFailureStatusIsReturnedAndLoggedOnce) {
    Script script;
    script.setTask = {500, "<Fault>nein</Fault>"};
    TestServer server(Serve(script));
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());

    EXPECT_EQ(client.RecieveTaskDaten(kHost, server.port(), 1, 2, 0, kSetTaskTemplate),
              "<Fault>nein</Fault>");
    EXPECT_EQ(Errors(log),
              (std::vector<LogLine>{{lltError, "Fehler bei der Datenanforderung: HTTP-Status: "
                                               "<Fault>nein</Fault>"}}));
}

// A raw server lets one removal be cut off mid-answer while another gets a full 500 reply.
TEST(Tasks, FailedRemovalIsLoggedAndTheOthersAreStillSent) {
    RawHttpServer server([](const RawHttpServer::Request& r) {
        if (r.path == kGetTaskList)
            return RawHttpServer::Full(
                200, "<L><T><ID>1</ID></T><T><ID>2</ID></T><T><ID>3</ID></T></L>");
        if (r.path == kRemoveTask && r.body.find("<ID>1</ID>") != std::string::npos)
            return RawHttpServer::BrokenOff();
        if (r.path == kRemoveTask && r.body.find("<ID>2</ID>") != std::string::npos)
            return RawHttpServer::Full(500, "<Fault>unbekannt</Fault>"); // not read
        return RawHttpServer::Full(200, r.path == kSetTask ? kSetTaskReply : "");
    });
    LogRecorder log;
    TDMStgMavo client;
    client.SetOnLogMsg(log.Hook());

    EXPECT_EQ(client.RecieveTaskDaten(kHost, server.port(), 1, 2, 0, kSetTaskTemplate),
              kSetTaskReply);
    std::vector<std::string> paths;
    for (const auto& r : server.requests())
        paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{kGetTaskList, kRemoveTask, kRemoveTask, kRemoveTask,
                                               kSetTask}));
    // Only the broken-off removal logs an error. The 500 reply to removal 2 adds none, and removal
    // 3 and the set task still follow.
    const std::vector<LogLine> errors = Errors(log);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, lltError);
    EXPECT_TRUE(StartsWith(errors[0].text, "Fehler bei der Datenanforderung: ")) << errors[0];
}

// Relknoten is appended to the identity only for values of 1 or more; 0 and -1 give the plain
// identity.
TEST(Tasks, IdentityIsSentWithRelknotenOnlyFromOne) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "<ZNr>5</ZNr><FNr>6</FNr>"},
        {-1, "<ZNr>5</ZNr><FNr>6</FNr>"},
        {1, "<ZNr>5</ZNr><FNr>6</FNr><Relknoten>1</Relknoten>"},
        {2, "<ZNr>5</ZNr><FNr>6</FNr><Relknoten>2</Relknoten>"},
    };
    TestServer server(Serve(Script{}));
    TDMStgMavo client;
    for (const auto& [rel, kennung] : cases) {
        SCOPED_TRACE(rel);
        // One server serves every case, so only the requests recorded after this count belong to
        // the current case.
        const std::size_t before = server.requests().size();
        client.RecieveTaskDaten(kHost, server.port(), 5, 6, rel, kSetTaskTemplate);
        client.RecieveInitDaten(kHost, server.port(), 5, 6, rel);
        const auto requests = server.requests();
        // Three requests per case: task list, set task (the default empty list means no removals),
        // then the object list.
        ASSERT_EQ(requests.size(), before + 3);
        EXPECT_EQ(requests[before].body, GetTaskListBody(kennung));
        EXPECT_EQ(requests[before + 1].body, SetTaskBody(kennung));
        EXPECT_EQ(requests[before + 2].path, kGetObjectList);
        EXPECT_EQ(requests[before + 2].body,
                  Request("ObjectListRequest", "<StgKennung>" + kennung + "</StgKennung>"));
    }
}

// --- Failures -----------------------------------------------------------------------------------

TEST(Tasks, TransportFailuresGiveEmptyResultsAndDataRequestErrors) {
    // Two kinds of transport failure: a port nobody listens on, and a server that breaks off every
    // answer.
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

            // Task list and set task each fail once.
            EXPECT_EQ(client.RecieveTaskDaten(kHost, port, 1, 2, 0, kSetTaskTemplate), "");
            EXPECT_EQ(client.RecieveInitDaten(kHost, port, 1, 2, 0), "");
            EXPECT_EQ(client.GetSgrsFromMavo(kHost, port, 1, 2, 0), nullptr);
            const std::vector<LogLine> errors = Errors(log);
            // With a hook there are four errors: RecieveTaskDaten fails at both task list and set
            // task, and init and the element list fail once each. Without a hook nothing is
            // recorded, yet the results are the same.
            ASSERT_EQ(errors.size(), withHook ? 4u : 0u);
            for (const LogLine& e : errors) {
                EXPECT_EQ(e.level, lltError);
                EXPECT_TRUE(StartsWith(e.text, "Fehler bei der Datenanforderung: ")) << e;
                // Each error must carry a detail after the prefix, not just the bare prefix.
                EXPECT_GT(e.text.size(), std::string("Fehler bei der Datenanforderung: ").size());
            }
        }
    }
}

// --- RecieveInitDaten ---------------------------------------------------------------------------

TEST(Tasks, InitDatenReturnsTheObjectListOnlyWithStatus200) {
    struct Case {
        ScriptedReply reply;
        std::string expected;
        std::vector<LogLine> errors;
    };
    // Only status 200 returns the object list. Any other status returns an empty string and an
    // error whose text is the reply body appended after "HTTP-Status: ", or nothing when the body
    // is empty.
    const std::vector<Case> cases = {
        {{200, "<ObjectList><Object><ID>1</ID></Object></ObjectList>"},
         "<ObjectList><Object><ID>1</ID></Object></ObjectList>",
         {}},
        {{404, "nicht da"},
         "",
         {{lltError, "Fehler bei der Datenanforderung: HTTP-Status: nicht da"}}},
        {{500, ""}, "", {{lltError, "Fehler bei der Datenanforderung: HTTP-Status: "}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.status);
        Script script;
        script.objectList = c.reply;
        TestServer server(Serve(script));
        LogRecorder log;
        TDMStgMavo client;
        client.SetOnLogMsg(log.Hook());

        EXPECT_EQ(client.RecieveInitDaten(kHost, server.port(), 7, 8, 0), c.expected);
        ASSERT_EQ(server.requests().size(), 1u);
        const std::string body = server.requests()[0].body;
        EXPECT_EQ(body, Request("ObjectListRequest",
                                "<StgKennung><ZNr>7</ZNr><FNr>8</FNr></StgKennung>"));
        // The request line and the duration line are logged even when the status is not 200.
        ASSERT_GE(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], (LogLine{lltDebug, "Init-Request: " + body}));
        EXPECT_TRUE(IsDurationLine(log.lines[1])) << log.lines[1];
        EXPECT_EQ(Errors(log), c.errors);
    }
}

// --- GetSgrsFromMavo ----------------------------------------------------------------------------

TEST(Tasks, GetSgrsFromMavoTakesTheSignalGroupsOrNone) {
    using Elements = std::vector<std::pair<uint32_t, std::string>>;
    // Builds an empty nesting chain, for example nested(2) gives "<X><X></X></X>". Inside <OL>,
    // nested(kMaxXMLDepth - 1) is accepted, and one more level makes the whole list rejected.
    const auto nested = [](std::size_t levels) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i)
            text += "<X>";
        for (std::size_t i = 0; i < levels; ++i)
            text += "</X>";
        return text;
    };
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::optional<Elements> expected; // nothing: no list
    };
    // Only objects holding Sgr/Sgr become elements; other kinds are skipped. IDs are truncated to
    // 32 bits: 4294967301 is 2^32 + 5 and gives 5, and -1 gives 4294967295. A missing ID or name,
    // a non-numeric ID, too deep nesting, text that is not XML, or a non-200 status rejects the
    // whole list rather than one object.
    const std::vector<Case> cases = {
        {"detector then signal group",
         {200, "<OL><O><ID>3</ID><Det><Det>D1</Det></Det></O>"
               "<O><ID>5</ID><Sgr><Sgr>K1</Sgr></Sgr></O></OL>"},
         Elements{{5, "K1"}}},
        {"order kept, other kinds skipped",
         {200, "<OL><O><ID>9</ID><Sgr><Sgr>F2</Sgr></Sgr></O><O><ID>1</ID><Tk><Tk>T</Tk></Tk></O>"
               "<O><ID>2</ID><Sgr><Sgr>K&amp;2</Sgr></Sgr></O></OL>"},
         Elements{{9, "F2"}, {2, "K&2"}}},
        {"number truncated to 32 bits",
         {200, "<OL><O><ID>4294967301</ID><Sgr><Sgr>A</Sgr></Sgr></O>"
               "<O><ID>-1</ID><Sgr><Sgr>B</Sgr></Sgr></O></OL>"},
         Elements{{5, "A"}, {4294967295u, "B"}}},
        {"no objects", {200, "<OL/>"}, Elements{}},
        {"nested as deep as allowed",
         {200,
          "<OL><O><ID>5</ID><Sgr><Sgr>K1</Sgr></Sgr></O>" + nested(kMaxXMLDepth - 1) + "</OL>"},
         Elements{{5, "K1"}}},
        {"signal group without ID",
         {200, "<OL><O><ID>5</ID><Sgr><Sgr>K1</Sgr></Sgr></O><O><Sgr><Sgr>K2</Sgr></Sgr></O></OL>"},
         std::nullopt},
        {"signal group without name",
         {200, "<OL><O><ID>5</ID><Sgr><Name>K1</Name></Sgr></O></OL>"},
         std::nullopt},
        {"ID not a number",
         {200, "<OL><O><ID>5a</ID><Sgr><Sgr>K1</Sgr></Sgr></O></OL>"},
         std::nullopt},
        {"no XML", {200, "keine Liste"}, std::nullopt},
        {"nested deeper than any answer",
         {200, "<OL><O><ID>5</ID><Sgr><Sgr>K1</Sgr></Sgr></O>" + nested(kMaxXMLDepth) + "</OL>"},
         std::nullopt},
        {"status 404", {404, "<OL><O><ID>5</ID><Sgr><Sgr>K1</Sgr></Sgr></O></OL>"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.objectList = c.reply;
        TestServer server(Serve(script));
        LogRecorder log;
        TDMStgMavo client;
        client.SetOnLogMsg(log.Hook());

        const std::unique_ptr<TMavoElementList> list =
            client.GetSgrsFromMavo(kHost, server.port(), 1, 2, 3);
        EXPECT_EQ(server.requests().size(), 1u);
        // After every call, whether the list was read or rejected, the client's XMLDoc is left
        // inactive.
        EXPECT_FALSE(client.XMLDoc.Active());
        if (!c.expected) {
            EXPECT_EQ(list, nullptr);
            // Only a failed request is logged, not a list that cannot be read.
            EXPECT_EQ(Errors(log).size(), c.reply.status == 200 ? 0u : 1u);
            continue;
        }
        ASSERT_NE(list, nullptr);
        Elements got;
        // Collects number and name in list order, so both order and content are compared.
        for (int i = 0; i < list->Count(); ++i)
            got.emplace_back(list->GetMavoElement(i)->Nr(), list->GetMavoElement(i)->Name());
        EXPECT_EQ(got, *c.expected);
        EXPECT_TRUE(Errors(log).empty());
    }
}

// Runs the same calls on a client with a hook and one without. Both must return the same results
// and send identical request bodies.
TEST(Tasks, WithoutHookTheResultsAreTheSame) {
    Script script;
    script.taskList.body = "<L><T><ID>1</ID></T></L>";
    script.objectList.body = "<OL><O><ID>5</ID><Sgr><Sgr>K1</Sgr></Sgr></O></OL>";
    TestServer server(Serve(script));
    LogRecorder log;
    TDMStgMavo hooked;
    hooked.SetOnLogMsg(log.Hook());
    TDMStgMavo silent;
    for (TDMStgMavo* client : {&hooked, &silent}) {
        EXPECT_EQ(client->RecieveTaskDaten(kHost, server.port(), 1, 2, 0, kSetTaskTemplate),
                  kSetTaskReply);
        EXPECT_EQ(client->RecieveInitDaten(kHost, server.port(), 1, 2, 0), script.objectList.body);
        const auto list = client->GetSgrsFromMavo(kHost, server.port(), 1, 2, 0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->NameByNr(5), "K1");
    }
    const auto requests = server.requests();
    // The requests split into two equal halves, one per client, and each body is compared with its
    // counterpart at the same position.
    ASSERT_EQ(requests.size() % 2, 0u);
    const std::size_t half = requests.size() / 2;
    for (std::size_t i = 0; i < half; ++i)
        EXPECT_EQ(requests[i].body, requests[half + i].body);
    EXPECT_FALSE(log.lines.empty());
}

// --- Element list -------------------------------------------------------------------------------

TEST(TasksElementList, NewElementsAreUnknownOnBothSides) {
    // A new element has no MavoIx or Vissim position and no type, all of them -1.
    TMavoElementList list;
    TMavoElement* e = list.AddObj(7, "K7");
    EXPECT_EQ(e->Nr(), 7u);
    EXPECT_EQ(e->Name(), "K7");
    EXPECT_EQ(e->IxMavo(), -1);
    EXPECT_EQ(e->IxVissim(), -1);
    EXPECT_EQ(e->ElementType(), -1);
    EXPECT_EQ(e->Comment(), "");
    // MavoIx is the position of the first element with this number, here 0 because the list holds
    // only this one.
    EXPECT_EQ(e->MavoIx(), 0);
}

// Lookups scan from the front and return the first match. A duplicate number 1 and the names "K1"
// and "k1" are included so that the earlier entry must win.
TEST(TasksElementList, LookUpsReturnTheFirstMatch) {
    TMavoElementList list;
    list.AddObj(1, "K1");
    list.AddObj(2, "k1");
    list.AddObj(3, "");
    list.AddObj(1, "Dup");
    list.AddObj(4, "Ä1");
    list.AddObj(4000000000u, "Groß");

    struct NameCase {
        std::string name;
        int index;
        int32_t nr;
    };
    // Name matching ignores case for A-Z only: "dup" finds "Dup" and "GROß" finds "Groß", but "ä1"
    // misses "Ä1". There is no prefix or trimming match. A miss gives index -1, a null element and
    // number -1, and 4000000000 comes back as a negative int32_t.
    const std::vector<NameCase> names = {
        {"K1", 0, 1},  {"k1", 0, 1},    {"", 2, 3},
        {"dup", 3, 1}, {"Ä1", 4, 4},    {"ä1", -1, -1}, // only A-Z fold
        {"K", -1, -1}, {"K1 ", -1, -1}, {"GROß", 5, static_cast<int32_t>(4000000000u)},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.IndexByName(c.name), c.index);
        EXPECT_EQ(list.MavoElementByName(c.name), list.GetMavoElement(c.index));
        EXPECT_EQ(list.NrByName(c.name), c.nr);
    }

    EXPECT_EQ(list.IndexByNr(1), 0);
    EXPECT_EQ(list.IndexByNr(4), 4);
    EXPECT_EQ(list.IndexByNr(99), -1);
    EXPECT_EQ(list.MavoElementByNr(99), nullptr);
    EXPECT_EQ(list.NameByNr(1), "K1");
    EXPECT_EQ(list.NameByNr(99), "");
    // A duplicate number reports the position of the first.
    EXPECT_EQ(list.GetMavoElement(3)->MavoIx(), 0);
    EXPECT_EQ(list.GetMavoElement(4)->MavoIx(), 4);
}

// Get, Set and Delete ignore positions outside 0..Count()-1: Get returns nullptr, while Set and
// Delete leave the list unchanged.
TEST(TasksElementList, IndexedAccessIgnoresPositionsOutsideTheList) {
    TMavoElementList list;
    list.AddObj(1, "A");
    list.AddObj(2, "B");
    EXPECT_EQ(list.GetMavoElement(-1), nullptr);
    EXPECT_EQ(list.GetMavoElement(2), nullptr);

    // Setting at position 2 (equal to Count()) or at -1 does not append, so number 9 stays absent.
    list.SetMavoElement(2, std::make_unique<TMavoElement>(&list, 9, "X"));
    list.SetMavoElement(-1, std::make_unique<TMavoElement>(&list, 9, "X"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.IndexByNr(9), -1);

    // An in-range set replaces the element in place. Number 2 disappears and the new element
    // reports MavoIx 1.
    list.SetMavoElement(1, std::make_unique<TMavoElement>(&list, 9, "X"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.NameByNr(9), "X");
    EXPECT_EQ(list.NameByNr(2), "");
    EXPECT_EQ(list.GetMavoElement(1)->MavoIx(), 1);

    // After removing the first element, the remaining one reports MavoIx 0, its new position.
    list.Delete(0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetMavoElement(0)->MavoIx(), 0);
    list.Delete(5);
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
