// An HTTP forwarder on a free loopback port that misbehaves on demand: in front of a real server
// it drops connections, delays answers or replaces them, per request as the test decides. Stopped
// and joined when it goes out of scope.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

#ifdef _WIN32
using TSocket = std::uintptr_t; // SOCKET
inline constexpr TSocket kNoSocket = ~TSocket{0};
#else
using TSocket = int;
inline constexpr TSocket kNoSocket = -1;
#endif

class FaultProxy {
  public:
    enum class Action {
        Forward, // pass the request on and its answer back
        Drop,    // close the connection without an answer
        Delay,   // wait, then forward
        Answer,  // answer with the given status and body instead of the server
    };
    struct Decision {
        Action action = Action::Forward;
        std::chrono::milliseconds delay{0};
        int status = 200;
        std::string body;
    };
    // Decides for one request, given its path and body. Called on the proxy's threads.
    using Rule = std::function<Decision(const std::string& path, const std::string& body)>;

    // Forwards to the server at 127.0.0.1:backendPort; without a rule every request is forwarded.
    explicit FaultProxy(int backendPort, Rule rule = nullptr);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int Port() const { return port_; }
    void SetRule(Rule rule);
    // Paths of the requests received so far, in order.
    std::vector<std::string> Paths() const;

  private:
    void AcceptLoop();
    void Serve(TSocket fd);
    Decision Decide(const std::string& path, const std::string& body);
    // Waits, but returns early (false) when the proxy stops.
    bool Wait(std::chrono::milliseconds duration);

    int backendPort_;
    TSocket listenFd_ = kNoSocket;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    Rule rule_;
    std::vector<std::string> paths_;
    std::vector<TSocket> connections_;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

} // namespace testutil
