// How simhost tells what answers at a server address: a VELX server, nothing, a program that
// accepts connections and never answers, another program, a name that names no machine.
#include "simhost/VelxServers.h"

#include "tests/common/SilentServer.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// An HTTP server on a free loopback port that answers every request with `status` and `body`.
class AnsweringServer {
  public:
    AnsweringServer(int status, std::string body) {
        server_.Post(".*", [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "text/xml");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~AnsweringServer() {
        server_.stop();
        thread_.join();
    }
    int Port() const { return port_; }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// A loopback port that is bound and not listened on, so that connections to it are refused.
class RefusingPort {
  public:
    RefusingPort() {
        socket_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~RefusingPort() {
        if (socket_ >= 0) close(socket_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

  private:
    int socket_ = -1;
    int port_ = 0;
};

TEST(ProbeServer, TellsWhatAnswersAtTheAddress) {
    AnsweringServer velx(200, "<soap:Envelope><GetTaskListResponse/></soap:Envelope>");
    AnsweringServer notFound(404, "<html>no such service here, sorry</html>");
    AnsweringServer otherXml(200, "<Other/>");
    testutil::SilentServer silent(std::chrono::seconds(30));
    const RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    struct Case {
        const char* what;
        std::string host;
        int port;
        simhost::ProbeResult::Kind kind;
        std::string detail;
    };
    const Case cases[] = {
        {"a VELX server", "localhost", velx.Port(), simhost::ProbeResult::VelxServer, ""},
        {"nothing", "127.0.0.1", refusing.Port(), simhost::ProbeResult::Refused,
         "nothing listens there"},
        {"a program that says nothing", "127.0.0.1", silent.Port(), simhost::ProbeResult::NoAnswer,
         "a program accepts connections there but does not answer"},
        {"another program", "127.0.0.1", notFound.Port(), simhost::ProbeResult::OtherProgram,
         "another program answers there (HTTP 404: \"<html>no such service here, "
         "sorry</html>...\")"},
        {"another program's XML", "127.0.0.1", otherXml.Port(), simhost::ProbeResult::OtherProgram,
         "another program answers there (HTTP 200: "
         "\"<Other/>...\")"},
        {"no such machine", "name.invalid", 9081, simhost::ProbeResult::NoAnswer,
         "Could not resolve host: name.invalid"},
    };
    for (const Case& c : cases) {
        const simhost::ProbeResult r = simhost::ProbeServer(c.host, c.port);
        EXPECT_EQ(r.kind, c.kind) << c.what << ": " << r.detail;
        EXPECT_EQ(r.detail, c.detail) << c.what;
    }
    // The silent program got the request and the probe gave up on it.
    EXPECT_NE(silent.Received().find("POST /services/PDService/getTaskList "), std::string::npos)
        << silent.Connections() << " connection(s): " << silent.Received();
    EXPECT_NE(silent.Received().find("GetTaskListRequest"), std::string::npos);
}

} // namespace
