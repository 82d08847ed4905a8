// The HTTP transport on its own: the framings of an answer a server may choose, connections the
// server closes, time-outs, and addresses it cannot use.
#include "TestServer.h"

#include "server_client/HttpClient.h"
#include "tests/common/SilentServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

std::string Url(int port, const std::string& path = "/PDService/run") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string Text(std::size_t size) {
    std::string s;
    for (std::size_t i = 0; s.size() < size; ++i)
        s += "<v" + std::to_string(i % 97) + ">ä</v>";
    s.resize(size);
    return s;
}

// Every framing of the answer gives the body byte for byte and the status, and the request
// arrives as it was sent, with its content type, on one kept-alive connection where the server
// allows it.
TEST(HttpTransport, EveryFramingOfTheAnswerGivesItsBodyAndStatus) {
    struct Case {
        const char* what;
        std::size_t size;
        bool chunked;
        int status;
    };
    const Case cases[] = {{"empty", 0, false, 200},
                          {"small", 700, false, 200},
                          {"larger than a read", 70000, false, 200},
                          {"chunked", 70000, true, 200},
                          {"chunked empty", 0, true, 200},
                          {"error status", 50, false, 500},
                          {"not found", 10, false, 404}};
    std::set<std::string> peers;
    for (const Case& c : cases) {
        const std::string answer = Text(c.size);
        // A server of its own, with the framing of this case.
        httplib::Server server;
        server.Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
            peers.insert(req.remote_addr + ":" + std::to_string(req.remote_port));
            res.status = c.status;
            EXPECT_EQ(req.get_header_value("Content-Type"), "text/xml;charset=\"utf-8\"");
            EXPECT_EQ(req.body, "request " + std::string(c.what));
            if (!c.chunked) {
                res.set_content(answer, "text/xml;charset=utf-8");
                return;
            }
            res.set_chunked_content_provider(
                "text/xml", [answer](std::size_t, httplib::DataSink& sink) {
                    // In pieces of different sizes, as a streaming server sends them.
                    for (std::size_t at = 0, piece = 1; at < answer.size(); at += piece, piece *= 3)
                        sink.write(answer.data() + at, std::min(piece, answer.size() - at));
                    sink.done();
                    return true;
                });
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            THttpClient client;
            for (int i = 0; i < 3; ++i) {
                const THttpResponse r = client.Post(Url(port), std::string("request ") + c.what);
                EXPECT_EQ(r.Status, c.status) << c.what;
                EXPECT_TRUE(r.Body == answer) << c.what << ": " << r.Body.size() << " bytes";
            }
        } // closes its connection, so that the server need not wait for it
        server.stop();
        thread.join();
    }
    // One connection per client.
    EXPECT_EQ(peers.size(), std::size(cases));
}

TEST(HttpTransport, AConnectionTheServerClosesIsOpenedAnewForTheNextRequest) {
    for (const bool closeEveryTime : {true, false}) {
        sctest::TestServer server([](const sctest::RecordedRequest& r) {
            return sctest::ScriptedReply{200, "answer to " + r.body};
        });
        if (closeEveryTime)
            server.server().set_keep_alive_max_count(1); // "Connection: close" on every answer
        else
            server.server().set_keep_alive_timeout(1); // closes idle connections silently
        THttpClient client;
        for (int i = 0; i < 4; ++i) {
            if (!closeEveryTime && i == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            const std::string body = "step " + std::to_string(i);
            const THttpResponse r = client.Post(Url(server.port()), body);
            EXPECT_EQ(r.Status, 200);
            EXPECT_EQ(r.Body, "answer to " + body) << closeEveryTime;
        }
        // Each request reached the server exactly once.
        EXPECT_EQ(server.requests().size(), 4u);
    }
}

TEST(HttpTransport, AnAnswerLaterThanTheTimeOutIsAFailureAndTheNextRequestWorks) {
    std::atomic<bool> slow{true};
    sctest::TestServer server([&](const sctest::RecordedRequest&) {
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return sctest::ScriptedReply{200, "late"};
    });
    THttpClient client;
    try {
        client.Post(Url(server.port()), "x", 300);
        ADD_FAILURE() << "no time-out";
    } catch (const EHttpError& e) {
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    slow = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The late answer of the request before is not taken for this one's.
    server.SetHandler([](const sctest::RecordedRequest& r) {
        return sctest::ScriptedReply{200, "now " + r.body};
    });
    EXPECT_EQ(client.Post(Url(server.port()), "y", 5000).Body, "now y");
}

TEST(HttpTransport, AddressesThatCannotBeUsedAreTransportFailures) {
    const int unused = sctest::UnusedPort();
    const std::string urls[] = {Url(unused), "ftp://127.0.0.1:1/x", "http://:80/x",
                                "http://127.0.0.1:99999/x", "http://name.invalid:80/x"};
    THttpClient client;
    for (const std::string& url : urls)
        EXPECT_THROW(client.Post(url, "x", 2000), EHttpError) << url;
}

} // namespace

namespace {

// A caller can tell nothing listening from nothing answering from anything else.
TEST(HttpTransport, FailuresTellTheirKind) {
    testutil::SilentServer silent(std::chrono::seconds(30));
    struct Case {
        std::string url;
        THttpFailure failure;
    };
    const Case cases[] = {{Url(sctest::UnusedPort()), THttpFailure::NotConnected},
                          {Url(silent.Port()), THttpFailure::TimedOut},
                          {"http://name.invalid:80/x", THttpFailure::Other},
                          {"ftp://127.0.0.1:1/x", THttpFailure::Other}};
    for (const Case& c : cases) {
        THttpClient client;
        client.SetConnectTimeout(2000);
        try {
            client.Post(c.url, "x", 500);
            ADD_FAILURE() << c.url << ": no failure";
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.Failure(), c.failure) << c.url << ": " << e.what();
        }
    }
}

} // namespace
