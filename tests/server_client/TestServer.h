// A real HTTP server on a free loopback port, in the test process: it records every request and
// answers with what the test scripts. Stopped and joined when it goes out of scope.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sctest {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    httplib::Headers headers;
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct ScriptedReply {
    int status = 200;
    std::string body;
};

class TestServer {
  public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    // Without a handler every request gets status 200 and an empty body. With a port, the server
    // listens there if it can (port() is 0 when it cannot); otherwise on a free one.
    explicit TestServer(Handler handler = nullptr, int port = 0) : handler_(std::move(handler)) {
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            RecordedRequest r{req.method, req.path, req.body, req.headers};
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(r);
            }
            ScriptedReply reply = handler_ ? handler_(r) : ScriptedReply{};
            res.status = reply.status;
            res.set_content(reply.body, "text/xml;charset=utf-8");
        });
        // Answers at once and keeps connections open, as the real server does.
        server_.set_tcp_nodelay(true);
        server_.set_keep_alive_max_count(1000000);
        if (port == 0)
            port_ = server_.bind_to_any_port("127.0.0.1");
        else
            port_ = server_.bind_to_port("127.0.0.1", port) ? port : 0;
        if (port_ == 0) return;
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestServer() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    std::vector<RecordedRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }
    httplib::Server& server() { return server_; }

  private:
    Handler handler_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port on which nothing listens (bound once, then released).
int UnusedPort();

} // namespace sctest
