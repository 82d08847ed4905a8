// The services of the VELX server against a real server process: probe, data directory and
// supply reload, task registration, object lists, fault documents for bad requests and bad
// supplies, kept-alive connections, start-up properties and the exit service.
#include "SharedServer.h"
#include "VelxTestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pugixml.hpp>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <httplib.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace velxtest {
namespace {

// Wraps the identity text of a controller in a StgKennung element; the relative node defaults to
// 0.
std::string Kennung(int AZNr, int AFNr, int ARelKnoten = 0) {
    return "<StgKennung>" + TDMStgMavo::StgKennung(AZNr, AFNr, ARelKnoten) + "</StgKennung>";
}

std::string TaskListRequest(const std::string& AContent) {
    return Request("GetTaskListRequest", AContent);
}

// The task numbers of a task list reply.
std::vector<int> TaskIds(const std::string& AReply) {
    // Each child of the root is one task; a task without an ID counts as -1.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(AReply.c_str())) << AReply;
    std::vector<int> ids;
    for (pugi::xml_node task : doc.document_element().children())
        ids.push_back(task.child("ID").text().as_int(-1));
    return ids;
}

// Defaulted equality lets whole vectors of entries be compared with EXPECT_EQ.
struct ObjectEntry {
    std::string kind;
    int id;
    std::string name;
    bool operator==(const ObjectEntry&) const = default;
};

// Gives gtest a readable form of an entry when a comparison fails.
std::ostream& operator<<(std::ostream& os, const ObjectEntry& e) {
    return os << e.kind << " " << e.id << " " << e.name;
}

// The objects of an object list as the coupling reads them: entry / kind / kind holds the name.
std::vector<ObjectEntry> Objects(const std::string& AReply) {
    // Each entry is tested for every kind in the listed order, so an entry holding several kinds
    // yields several ObjectEntry values with the same ID; a missing ID gives -1.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(AReply.c_str())) << AReply;
    std::vector<ObjectEntry> out;
    for (pugi::xml_node entry : doc.document_element().children()) {
        for (const char* kind : {"Tk", "Sgr", "Det", "Spl", "APWert", "Pha", "Modif"}) {
            if (pugi::xml_node k = entry.child(kind))
                out.push_back(
                    {kind, entry.child("ID").text().as_int(-1), k.child(kind).text().get()});
        }
    }
    return out;
}

// This suite starts its own shared server, separate from the one of HttpTest, so tasks and the
// data directory are shared by the tests here only.
class ServicesTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server_.StartWithSupply("services", TestSupply()); }
    static void TearDownTestSuite() { server_.Stop(); }
    void SetUp() override {
        if (!server_.Check()) GTEST_SKIP();
    }
    int Port() const { return server_.Port(); }
    // Checks status, fault number and that the comment contains ACommentPart; the default empty
    // part always matches, because find of an empty string returns 0. The short message must be
    // non-empty and equal to the faultstring.
    void ExpectFault(const HttpReply& AReply, int AStatus, const std::string& ANo,
                     const std::string& ACommentPart = "") {
        EXPECT_EQ(AReply.status, AStatus) << AReply.body;
        const std::optional<FaultInfo> f = DecodeFault(AReply.body);
        ASSERT_TRUE(f.has_value()) << "no fault document: " << AReply.body;
        EXPECT_NE(AReply.body.find("faultstring>"), std::string::npos);
        EXPECT_EQ(f->no, ANo) << AReply.body;
        EXPECT_FALSE(f->shortMessage.empty());
        EXPECT_EQ(f->faultstring, f->shortMessage);
        EXPECT_NE(f->comment.find(ACommentPart), std::string::npos) << f->comment;
    }

    static SharedServer server_;
    // A fresh client for each test.
    TDMStgMavo client_;
};
SharedServer ServicesTest::server_;

// The data directory is changed and restored at the end, so later tests see the start supply
// again.
TEST_F(ServicesTest, DataDirectoryIsEchoedAndItsSupplyReloaded) {
    EXPECT_TRUE(client_.CheckConnect(kHost, Port()));
    const std::string initial = server_.DataDir();
    EXPECT_EQ(client_.GetDataDir(kHost, Port(), "x"), initial);

    // Another directory with another supply: the object list follows it.
    TempDir other("other");
    // This supply has a single signal group, number 9, for the controller 7/1.
    other.Write("velx_supply.xml", R"(<VelxSupply><Controller znr="7" fnr="1">
        <SignalGroup number="9" name="X9"/></Controller></VelxSupply>)");
    ASSERT_TRUE(client_.SetDataDir(kHost, Port(), other.Path()));
    EXPECT_EQ(client_.GetDataDir(kHost, Port(), "x"), other.Path());
    // The object list for 7/1 now comes from the new directory's supply.
    EXPECT_EQ(Objects(client_.RecieveInitDaten(kHost, Port(), 7, 1, 0)),
              (std::vector<ObjectEntry>{{"Sgr", 9, "X9"}}));

    // The value comes back escaped exactly as the request carried it.
    TempDir special("a&b'c");
    // The directory name holds "&" and "'", so the escaped path differs from the plain one.
    const HttpReply echoed =
        Post(Port(), "/services/DDService/setDataDir",
             Request("SetDataDirRequest",
                     "<Value>" + TDMStgMavo::EscapeXML(special.Path()) + "</Value>"));
    EXPECT_EQ(echoed.status, 200);
    EXPECT_NE(echoed.body.find("<Value>" + TDMStgMavo::EscapeXML(special.Path()) + "</Value>"),
              std::string::npos)
        << echoed.body;
    // GetDataDir returns the value in its escaped form, the same text as the request carried.
    EXPECT_EQ(client_.GetDataDir(kHost, Port(), "x"), TDMStgMavo::EscapeXML(special.Path()));

    // A directory without supply is taken; what needs the supply gets a fault with the reason.
    ASSERT_TRUE(client_.SetDataDir(kHost, Port(), other.Path() + "/.."));
    // The parent of other has no supply file, yet it is accepted; the object list then fails with
    // fault 11.
    ExpectFault(Post(Port(), "/services/PDService/getObjectList",
                     Request("ObjectListRequest", Kennung(7, 1))),
                500, "11", "no supply file");
    // Registering a task also needs the supply, so the reply is a fault and carries no task
    // number.
    const std::string setTask =
        client_.RecieveTaskDaten(kHost, Port(), 7, 1, 0, ControllerTaskTemplate());
    EXPECT_EQ(TaskNumber(setTask), -1) << setTask;
    EXPECT_NE(setTask.find("faultstring>"), std::string::npos);

    // A directory that does not exist is refused; the data directory stays.
    EXPECT_FALSE(client_.SetDataDir(kHost, Port(), initial + "/missing"));
    // The refusal is fault 12 and names the missing directory.
    ExpectFault(Post(Port(), "/services/DDService/setDataDir",
                     Request("SetDataDirRequest", "<Value>" + initial + "/missing</Value>")),
                500, "12", "missing");
    // The directory set before the refused one is still in place.
    EXPECT_EQ(client_.GetDataDir(kHost, Port(), "x"), other.Path() + "/..");

    ASSERT_TRUE(client_.SetDataDir(kHost, Port(), initial));
    // Entry 0 is the Tk, so entry 1 is the first signal group of the start supply.
    EXPECT_EQ(Objects(client_.RecieveInitDaten(kHost, Port(), 7, 1, 0)).at(1),
              (ObjectEntry{"Sgr", 1, "K1"}));
}

// Registering the same unit twice gives a new task number, and the list keeps only the newer one.
TEST_F(ServicesTest, TaskRegistrationKeepsOneTaskPerUnit) {
    const int first = RegisterTask(client_, Port(), 7, 1);
    const int second = RegisterTask(client_, Port(), 7, 1);
    EXPECT_NE(first, second);
    const std::string path = "/services/PDService/getTaskList";
    EXPECT_EQ(
        TaskIds(Post(Port(), path, TaskListRequest("<Detail>false</Detail>" + Kennung(7, 1))).body),
        std::vector<int>{second});

    // A relative node is part of the identity.
    const int node = RegisterTask(client_, Port(), 7, 2, 3);
    EXPECT_EQ(TaskIds(Post(Port(), path, TaskListRequest(Kennung(7, 2, 3))).body),
              std::vector<int>{node});
    // Relative node 0 does not match the task registered with node 3, and 0/0 matches no task.
    EXPECT_TRUE(TaskIds(Post(Port(), path, TaskListRequest(Kennung(7, 2))).body).empty());
    EXPECT_TRUE(TaskIds(Post(Port(), path, TaskListRequest(Kennung(0, 0))).body).empty());

    // Without identity every task is listed; with detail the message types too.
    const HttpReply all = Post(Port(), path, TaskListRequest("<Detail>true</Detail>"));
    // All tasks of this server in order of registration; detail adds the message types.
    EXPECT_EQ(TaskIds(all.body), (std::vector<int>{second, node}));
    EXPECT_NE(all.body.find("<MessageType>IstvektorProjType</MessageType>"), std::string::npos);

    // The same request is sent twice: the first removes the task, the second gets fault 20.
    const std::string remove =
        Request("RemoveTaskRequest", "<ID>" + std::to_string(node) + "</ID>");
    EXPECT_EQ(Post(Port(), "/services/PDService/removeTask", remove).status, 200);
    EXPECT_TRUE(TaskIds(Post(Port(), path, TaskListRequest(Kennung(7, 2, 3))).body).empty());
    ExpectFault(Post(Port(), "/services/PDService/removeTask", remove), 500, "20");
}

// Seventeen entries in kind order Tk, Sgr, Det, Spl, APWert, Pha, Modif, each kind ascending by
// number.
TEST_F(ServicesTest, ObjectListsListTheSupplyInTheCouplingsOrder) {
    const std::vector<ObjectEntry> expected = {{"Tk", 1, "TK1"},
                                               {"Sgr", 1, "K1"},
                                               {"Sgr", 2, "K2 & Rad"},
                                               {"Sgr", 21, "F1"},
                                               {"Det", 11, "D11"},
                                               {"Det", 12, "D12"},
                                               {"Det", 21, "D21"},
                                               {"Spl", 1, "SP1"},
                                               {"Spl", 2, "SP2"},
                                               {"APWert", 1, "AP1"},
                                               {"APWert", 2, "AP2"},
                                               {"Pha", 1, "Phase"},
                                               {"Pha", 2, "Phasensekunde"},
                                               {"Pha", 3, "TX"},
                                               {"Pha", 4, "SP"},
                                               {"Modif", 1, "M1"},
                                               {"Modif", 2, "M2"}};
    EXPECT_EQ(Objects(client_.RecieveInitDaten(kHost, Port(), 7, 1, 0)), expected);

    // The client's own element list for 7/1: index 2 holds number 21, and the name at index 1
    // arrives unescaped.
    const std::unique_ptr<TMavoElementList> sgrs = client_.GetSgrsFromMavo(kHost, Port(), 7, 1, 0);
    ASSERT_TRUE(sgrs);
    ASSERT_EQ(sgrs->Count(), 3);
    EXPECT_EQ(sgrs->GetMavoElement(2)->Nr(), 21u);
    EXPECT_EQ(sgrs->GetMavoElement(1)->Name(), "K2 & Rad");

    EXPECT_EQ(Objects(client_.RecieveInitDaten(kHost, Port(), 7, 2, 3)),
              (std::vector<ObjectEntry>{{"Sgr", 5, "K5"}, {"Spl", 1, "SP1"}}));

    // A central lists its attached controllers.
    pugi::xml_document doc;
    // The central 7/0 yields entries with a Stg element, read here as ID, ZNr, FNr and relative
    // node.
    ASSERT_TRUE(doc.load_string(client_.RecieveInitDaten(kHost, Port(), 7, 0, 0).c_str()));
    std::vector<std::tuple<int, int, int, int>> stgs;
    for (pugi::xml_node entry : doc.document_element().children()) {
        const pugi::xml_node stg = entry.child("Stg");
        stgs.emplace_back(entry.child("ID").text().as_int(), stg.child("ZNr").text().as_int(),
                          stg.child("FNr").text().as_int(), stg.child("RelKnoten").text().as_int());
    }
    EXPECT_EQ(stgs, (std::vector<std::tuple<int, int, int, int>>{
                        {1, 7, 1, 0}, {2, 7, 2, 3}, {3, 7, 9, 0}}));
}

TEST_F(ServicesTest, BadRequestsGetFaultDocumentsAndTheServerGoesOn) {
    const std::string msg = "/services/PDCallback/putMessage";
    // Wraps a payload in a Message request, as the coupling sends it.
    auto message = [](const std::string& APayload) {
        return Request("Message", "<Msg>" + APayload + "</Msg>");
    };
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        int status;
        std::string no;
        std::string comment;
    };
    // Each case gives the expected HTTP status, fault number and a part of the fault comment; an
    // empty part checks only status and number.
    const std::vector<Case> cases = {
        {"unknown path", "/services/PDService/nothing", "<x/>", 404, "2", "/services/"},
        {"root path", "/", "<x/>", 404, "2", ""},
        {"no XML", "/services/PDService/getTaskList", "ZNr=1", 400, "1", "well-formed"},
        {"external entity", "/services/PDService/getObjectList",
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><ObjectListRequest>&e;"
         "</ObjectListRequest>",
         400, "1", "DOCTYPE"},
        {"wrong request element", "/services/PDService/getObjectList",
         Request("GetTaskListRequest", Kennung(7, 1)), 400, "1", "ObjectListRequest"},
        {"identity missing", "/services/PDService/getObjectList", Request("ObjectListRequest", ""),
         400, "1", "StgKennung"},
        {"identity not numeric", "/services/PDService/getObjectList",
         Request("ObjectListRequest", "<StgKennung><ZNr>x</ZNr><FNr>1</FNr></StgKennung>"), 400,
         "1", "ZNr"},
        {"data directory missing", "/services/DDService/setDataDir",
         Request("SetDataDirRequest", ""), 400, "1", "Value"},
        {"unknown controller object list", "/services/PDService/getObjectList",
         Request("ObjectListRequest", Kennung(9, 9)), 500, "10", "velx_supply.xml"},
        {"unknown controller task", "/services/PDService/setTask",
         Request("SetTaskRequest", "<ID>0</ID>" + Kennung(7, 1, 4)), 500, "10", ""},
        {"unknown task to replace", "/services/PDService/setTask",
         Request("SetTaskRequest", "<ID>4711</ID>" + Kennung(7, 1)), 500, "20", ""},
        {"unknown task removed", "/services/PDService/removeTask",
         Request("RemoveTaskRequest", "<ID>4711</ID>"), 500, "20", ""},
        {"task number not numeric", "/services/PDService/removeTask",
         Request("RemoveTaskRequest", "<ID>abc</ID>"), 400, "1", "ID"},
        {"unknown central", "/services/FGService/addUnit",
         Request("AddUnitRequest",
                 "<ZNr>9</ZNr><FNr>0</FNr><ControllerTyp>zentrale</ControllerTyp>"),
         500, "30", ""},
        {"unit type", "/services/FGService/addUnit",
         Request("AddUnitRequest", "<ZNr>7</ZNr><FNr>0</FNr><ControllerTyp>stg</ControllerTyp>"),
         500, "31", ""},
        {"unknown task run", msg, message("4711 1403079330 1 0:1403079330{\"Run\"}"), 500, "20",
         ""},
        {"message missing", msg, Request("Message", ""), 400, "1", "Msg"},
        {"payload without blocks", msg, message("garbage"), 500, "21", "garbage"},
        {"payload without head", msg, message("{\"Run\"}"), 500, "21", "head"},
        {"unknown marker", msg, message("1 2 1 0:2{\"Walk\"}"), 500, "21", "Walk"},
        {"task not numeric", msg, message("t 2 1 0:2{\"Run\"}"), 500, "21", "task"},
        {"wish not numeric", msg, message("1 2 1 0:2{\"Run\"}{5;x}"), 500, "21", "wish 2"},
        {"unclosed block", msg, message("1 2 1 0:2{\"Run\"}{5;1"), 500, "21", "unclosed"},
        {"text between blocks", msg, message("1 2 1 0:2{\"Run\"}x{}"), 500, "21", "outside"},
        {"detector position", msg, message("1 2 1 0:2{\"Run\"}{}{(a)12}"), 500, "21", "position"},
        {"detector time", msg, message("1 2 1 0:2{\"Run\"}{}{12!x}"), 500, "21", "time"},
        {"telegram field", msg, message("1 2 1 0:2{\"Run\"}{}{}{101;x}"), 500, "21", "telegram"},
        {"request too large", "/services/PDService/getTaskList", std::string(1024 * 1024 + 10, ' '),
         413, "4", "bytes"},
    };
    // The body is also checked for the first text of /etc/passwd, which the external entity case
    // names, and for an exception name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = Post(Port(), c.path, c.body);
        ExpectFault(reply, c.status, c.no, c.comment);
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << "no file content leaks";
        EXPECT_EQ(reply.body.find("Exception"), std::string::npos) << "no stack trace";
    }

    // A GET instead of a POST gets 405 with fault number 3 and a comment that mentions POST.
    httplib::Client get(kHost, Port());
    const auto res = get.Get("/services/PDService/getTaskList");
    ASSERT_TRUE(res);
    ExpectFault(HttpReply{res->status, res->body}, 405, "3", "POST");

    // The server still serves.
    EXPECT_TRUE(client_.CheckConnect(kHost, Port()));
    // A unit can still be registered and started after all these faults; its first reply has Tx 0.
    UnitDriver unit(client_, Port(), RegisterTask(client_, Port(), 7, 1), kMidnight);
    EXPECT_EQ(unit.Init().Tx(), 0);
}

TEST_F(ServicesTest, BrokenSuppliesAreFaultsThatNameTheProblem) {
    // Builds a supply with one controller 7/1; AAttributes is put into the start tag as given, so
    // it must begin with a space.
    auto controller = [](const std::string& ABody, const std::string& AAttributes = "") {
        return "<VelxSupply><Controller znr=\"7\" fnr=\"1\"" + AAttributes + ">" + ABody +
               "</Controller></VelxSupply>";
    };
    const std::string group = "<SignalGroup number=\"1\"/>";
    struct Case {
        const char* name;
        std::optional<std::string> supply; // nothing: no supply file
        std::string problem;
    };
    // Each case names a text the fault comment must contain, e.g. "2 problems" for a supply with
    // signal group 0 and a detector on the missing group 2.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "no supply file"},
        {"no XML", "<VelxSupply><Controller>", "no well-formed XML (line 1"},
        {"document type",
         "<!DOCTYPE VelxSupply [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
         "<VelxSupply>&e;</VelxSupply>",
         "DOCTYPE"},
        {"root element", "<Supply/>", "root element must be VelxSupply"},
        {"unknown element", controller("<Signalgroup number=\"1\"/>"),
         "unknown element Signalgroup"},
        {"unknown attribute", controller("<SignalGroup number=\"1\" colour=\"red\"/>"),
         "unknown attribute colour"},
        {"number twice", controller(group + group), "SignalGroup 1 is defined twice"},
        {"number missing", controller("<Detector name=\"D\"/>"), "attribute number is missing"},
        {"number not numeric", controller("<Detector number=\"x\"/>"),
         "number is not a whole number"},
        {"identity twice",
         "<VelxSupply><Controller znr=\"7\" fnr=\"1\"/><Central znr=\"7\" fnr=\"1\"/></VelxSupply>",
         "identity used twice"},
        {"detector of a missing group",
         controller(group + "<Detector number=\"5\" signalGroup=\"99\"/>"),
         "signal group 99 does not exist"},
        {"green too long",
         controller(group + "<Plan number=\"1\" cycle=\"30\"><Green signalGroup=\"1\" start=\"0\" "
                            "end=\"25\" maxExtension=\"2\"/></Plan>"),
         "exceed the cycle time"},
        {"call point extension too long",
         controller(group + "<CallPoint number=\"101\" signalGroup=\"1\" maxExtension=\"9\"/>"
                            "<Plan number=\"1\" cycle=\"30\"><Green signalGroup=\"1\" start=\"0\" "
                            "end=\"20\"/></Plan>"),
         "extension 9 s"},
        {"empty green",
         controller(group + "<Plan number=\"1\" cycle=\"30\"><Green signalGroup=\"1\" "
                            "start=\"5\" end=\"5\"/></Plan>"),
         "empty"},
        {"green outside the cycle",
         controller(group + "<Plan number=\"1\" cycle=\"30\"><Green signalGroup=\"1\" start=\"30\" "
                            "end=\"5\"/></Plan>"),
         "below"},
        {"cycle missing", controller("<Plan number=\"1\"/>"), "cycle is missing"},
        {"default plan", controller("", " defaultPlan=\"5\""), "default plan 5 does not exist"},
        {"switch", controller("", " actuated=\"yes\""), "actuated must be true or false"},
        {"off state", controller("<SignalGroup number=\"1\" off=\"blink\"/>"), "dark or flashing"},
        {"phase kind", controller("<PhaseValue number=\"1\" kind=\"phase\"/>"), "kind must be"},
        {"modification of a missing AP value",
         controller("<Modification number=\"1\" apValue=\"3\"/>"), "AP value 3 does not exist"},
        {"time of day",
         "<VelxSupply><Central znr=\"1\" fnr=\"0\"><Switch at=\"25:00\"/></Central>"
         "</VelxSupply>",
         "time of day"},
        {"every problem is listed",
         controller("<SignalGroup number=\"0\"/><Detector number=\"1\" signalGroup=\"2\"/>"),
         "2 problems"},
    };
    // Each case gets its own directory; without a supply no file is written, so the directory is
    // empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("broken");
        if (c.supply) dir.Write("velx_supply.xml", *c.supply);
        // The directory is accepted even with a broken supply; the fault comes only when the
        // object list is asked for.
        ASSERT_TRUE(client_.SetDataDir(kHost, Port(), dir.Path()));
        ExpectFault(Post(Port(), "/services/PDService/getObjectList",
                         Request("ObjectListRequest", Kennung(7, 1))),
                    500, "11", c.problem);
    }
    // Back to the start directory, whose object list must not be empty again.
    ASSERT_TRUE(client_.SetDataDir(kHost, Port(), server_.DataDir()));
    EXPECT_FALSE(client_.RecieveInitDaten(kHost, Port(), 7, 1, 0).empty());
}

// One request on an open socket: the reply's status and body, read by its Content-Length.
HttpReply Exchange(int AFd, const std::string& APath, const std::string& ABody) {
    // One send call carries the whole request; a shorter write throws instead of being retried.
    const std::string request = "POST " + APath +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: text/xml;charset=\"utf-8\"\r\nContent-Length: " +
                                std::to_string(ABody.size()) + "\r\n\r\n" + ABody;
    if (::send(AFd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("send failed");
    std::string data;
    char buf[4096];
    std::size_t headerEnd = std::string::npos;
    std::size_t length = 0;
    // Loops until the head has been found and its Content-Length body is complete.
    while (headerEnd == std::string::npos || data.size() < headerEnd + 4 + length) {
        const ssize_t n = ::recv(AFd, buf, sizeof buf, 0);
        if (n <= 0) throw std::runtime_error("connection closed after: " + data);
        data.append(buf, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos &&
            (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            // Lower-casing the head makes the Content-Length lookup ignore case; the 15 characters
            // of "content-length:" are skipped before the number.
            std::string head = data.substr(0, headerEnd);
            for (auto& ch : head)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            const std::size_t cl = head.find("content-length:");
            if (cl == std::string::npos) throw std::runtime_error("no Content-Length: " + head);
            length = std::stoul(head.substr(cl + 15));
        }
    }
    // Characters 9 to 11 of the status line hold the code; bytes after the body are dropped.
    return HttpReply{std::stoi(data.substr(9, 3)), data.substr(headerEnd + 4, length)};
}

// Builds the socket by hand with only a 10 s receive timeout and sends every request over it.
TEST_F(ServicesTest, OneConnectionCarriesManyRequestsAndFaults) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(Port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // An exception from Exchange becomes a test failure, so the socket is still closed afterwards.
    try {
        const std::string list = TaskListRequest(Kennung(0, 0));
        // Three rounds of a success, a fault and an unknown path, all on the same socket.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Exchange(fd, "/services/PDService/getTaskList", list).status, 200);
            const HttpReply fault = Exchange(fd, "/services/PDService/getObjectList",
                                             Request("ObjectListRequest", Kennung(9, 9)));
            EXPECT_EQ(fault.status, 500);
            EXPECT_TRUE(DecodeFault(fault.body)) << fault.body;
            EXPECT_EQ(Exchange(fd, "/services/unknown", "<x/>").status, 404);
        }
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    ::close(fd);
}

// The refused starts come first, then one start with debug logging.
TEST(VelxServerStart, PropertiesAreCheckedAndDebugLoggingShowsTheExchange) {
    TempDir dir("start");
    struct Case {
        std::string dataDir;
        std::string option;
        std::string message;
    };
    // Each case breaks one property and names the text the start error must contain.
    const std::vector<Case> refused = {
        {dir.Path() + "/missing", "-Dvelx.log=info", "velx.datadir is not a directory"},
        {dir.Path(), "-Dvelx.log=verbose", "velx.log must be error, info or debug"},
        {dir.Path(), "-Dvelx.bind=256.1.1.1", "cannot listen on 256.1.1.1"},
        {dir.Path(), "-Dvelx.readTimeoutMs=-1", "velx.readTimeoutMs is out of range"},
        {dir.Path(), "-Dvelx.idleTimeoutMs=10s", "velx.idleTimeoutMs is not a number"},
        {dir.Path(), "-Dvelx.maxConnections=0", "velx.maxConnections is out of range"},
    };
    for (const Case& c : refused) {
        std::vector<std::string> options = VelxServerProcess::QuickStartOptions();
        options.push_back(c.option);
        // A start that does not throw is a failure; the error text of one that throws must contain
        // the expected message.
        try {
            VelxServerProcess p(c.dataDir, "refused", options);
            ADD_FAILURE() << "started with " << c.option << " in " << c.dataDir;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }

    // The directory has no supply file, so the log must report that.
    std::vector<std::string> options = VelxServerProcess::QuickStartOptions();
    options.push_back("-Dvelx.log=debug");
    VelxServerProcess server(dir.Path(), "debug", options);
    TDMStgMavo client;
    EXPECT_TRUE(client.CheckConnect(kHost, server.Port()));
    const std::string log = server.LogText();
    EXPECT_NE(log.find("no supply file"), std::string::npos) << log;
    // The probe's exchange must appear in the debug log as a request line and a reply line.
    EXPECT_NE(log.find("request /services/PDService/getTaskList: <GetTaskListRequest"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("reply 200: <GetTaskListResponse"), std::string::npos) << log;
}

TEST(VelxServerStart, TheServerClientStartsTheArchiveWithItsPropertiesAndStopsIt) {
    // A free port keeps this server apart from the shared one.
    const int port = FreePort();
    TempDir dir("started");
    dir.Write("velx_supply.xml", TestSupply());
    TDMStgMavo client;
    // The server started by the client is stopped at the end whatever happens.
    struct Stopper {
        // The destructor sends the exit request up to 100 times, 100 ms apart, as long as the
        // server still answers; it runs on every way out of the test, ASSERT failures included.
        TDMStgMavo& client;
        int port;
        ~Stopper() {
            for (int i = 0; i < 100 && client.CheckConnect(kHost, port); ++i) {
                client.ServerExit(kHost, port, "VELX Server beenden");
                ::usleep(100 * 1000);
            }
        }
    } stopper{client, port};

    // The command starts the archive with its port as a property.
    const std::string command = std::string(VELX_JAVA) + " -Dvelx.port=" + std::to_string(port) +
                                " -XX:TieredStopAtLevel=1 -jar " + VELX_SERVER_JAR;
    // The first call must start the server in dir.
    ASSERT_EQ(client.InitVELXService(kHost, port, 256, command, osmFile, true, dir.Path()),
              TServiceStart::Started);
    EXPECT_EQ(client.GetDataDir(kHost, port, "x"), dir.Path());
    // The 17 objects of TestSupply for 7/1, as listed in
    // ObjectListsListTheSupplyInTheCouplingsOrder.
    EXPECT_EQ(Objects(client.RecieveInitDaten(kHost, port, 7, 1, 0)).size(), 17u);
    // A second call finds the running server instead of starting one.
    EXPECT_EQ(client.InitVELXService(kHost, port, 256, command, osmFile, false, ""),
              TServiceStart::Running)
        << "a running server is found";

    EXPECT_TRUE(client.ServerExit(kHost, port, "VELX Server beenden"));
    // Polls for up to 100 × 100 ms = 10 s until the probe fails.
    bool stopped = false;
    for (int i = 0; i < 100 && !stopped; ++i) {
        stopped = !client.CheckConnect(kHost, port);
        if (!stopped) ::usleep(100 * 1000);
    }
    EXPECT_TRUE(stopped);
}

// The process must end by itself within 20 s with exit code 0, and then accept no connection.
TEST(VelxServerExit, ExecuteExitRepliesAndEndsTheProcessWithCodeZero) {
    VelxServerProcess server(ExamplesDir() + "/hauptstrasse", "exit",
                             VelxServerProcess::QuickStartOptions());
    TDMStgMavo client;
    ASSERT_TRUE(client.CheckConnect(kHost, server.Port()));
    EXPECT_TRUE(client.ServerExit(kHost, server.Port(), "VELX Server beenden"));
    EXPECT_EQ(server.WaitForExit(std::chrono::seconds(20)), std::optional<int>(0))
        << server.LogText();
    EXPECT_FALSE(client.CheckConnect(kHost, server.Port()));
}

} // namespace
} // namespace velxtest

namespace velxtest {
namespace {

// A run message in any XML spelling means the same as in the plain one the coupling writes.
TEST_F(ServicesTest, RunMessagesAnswerTheSameWhateverTheirXmlSpelling) {
    // Each spelling sends the same Init message to a freshly registered task, and the inner texts
    // of the replies must be equal.
    const std::string path = "/services/PDCallback/putMessage";
    // The payload is built for task 0; withTask replaces the text before its first space with the
    // task number, e.g. "0 1700000000 ..." becomes "5 1700000000 ...".
    const std::string payload = Payload(0, 1700000000, "Init");
    auto withTask = [&payload](int task) {
        return std::to_string(task) + payload.substr(payload.find(' '));
    };
    // Writes each double quote as the entity &quot;, which an XML parser reads back as the same
    // text.
    auto escaped = [](std::string text) {
        std::string out;
        for (char c : text)
            out += c == '"' ? std::string("&quot;") : std::string(1, c);
        return out;
    };
    std::vector<std::string> answers;
    // Four spellings: plain text, quotes as entities, a CDATA section and namespace-prefixed
    // elements.
    const std::vector<std::function<std::string(const std::string&)>> spellings = {
        [](const std::string& p) { return Request("Message", "<Msg>" + p + "</Msg>"); },
        [&](const std::string& p) { return Request("Message", "<Msg>" + escaped(p) + "</Msg>"); },
        [](const std::string& p) { return Request("Message", "<Msg><![CDATA[" + p + "]]></Msg>"); },
        [](const std::string& p) {
            return "<v:Message xmlns:v=\"x\"><v:Msg>" + p + "</v:Msg></v:Message>";
        },
    };
    for (const auto& spell : spellings) {
        // A new task for each spelling, since registering 7/1 again replaces the task before.
        const int task = RegisterTask(client_, Port(), 7, 1);
        const HttpReply reply = Post(Port(), path, spell(withTask(task)));
        EXPECT_EQ(reply.status, 200) << reply.body;
        answers.push_back(InnerText(reply.body));
    }
    // Every answer is compared with the one to the plain spelling.
    for (std::size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], answers[0]) << i;
}

} // namespace
} // namespace velxtest
