/*
 * Accepts loopback connections on a port the system picks, and runs one worker thread per
 * connection. Each worker parses requests itself, asks the rule for a Decision, and then drops the
 * connection, waits, answers on its own, or posts to the backend through an httplib client. It
 * writes back a minimal HTTP/1.1 response. mutex_ guards rule_, paths_, connections_ and workers_.
 * The destructor sets stopping_ and shuts sockets down so that threads blocked in accept, recv or
 * Wait return and can be joined.
 */
#include "FaultProxy.h"

#include <httplib.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace testutil {

namespace {

#ifdef _WIN32
constexpr int kSendFlags = 0;
constexpr int kShutBoth = SD_BOTH;
void CloseSocket(TSocket fd) {
    ::closesocket(fd);
}
#else
// MSG_NOSIGNAL makes a send to a peer that has gone return an error instead of raising SIGPIPE,
// which would end the test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutBoth = SHUT_RDWR;
void CloseSocket(TSocket fd) {
    ::close(fd);
}
#endif

// send may write fewer bytes than asked, so the loop keeps going until all are written; 0 or -1
// counts as failure.
bool SendAll(TSocket fd, std::string_view data) {
    while (!data.empty()) {
        const auto n = ::send(fd, data.data(), static_cast<int>(data.size()), kSendFlags);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads one request (head and Content-Length body) from the connection; false at its end.
bool ReadRequest(TSocket fd, std::string& buffer, std::string& path, std::string& contentType,
                 std::string& body) {
    std::size_t headEnd;
    // buffer may already hold bytes of the next request from an earlier call on a keep-alive
    // connection, so it is searched before anything is read.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        char chunk[4096];
        const auto n = ::recv(fd, chunk, static_cast<int>(sizeof chunk), 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string head = buffer.substr(0, headEnd);
    const std::size_t firstBlank = head.find(' ');
    const std::size_t secondBlank = head.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos) return false;
    // The path lies between the first two blanks. For example, "POST /a/b HTTP/1.1" gives blanks
    // at 4 and 9, hence substr(5, 4) = "/a/b".
    path = head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    std::size_t length = 0;
    contentType = "text/xml";
    // Header lines begin after the request line. The last line has lineEnd npos, so substr runs to
    // the end of head and the loop then stops.
    std::size_t lineStart = head.find("\r\n");
    while (lineStart != std::string::npos) {
        lineStart += 2;
        const std::size_t lineEnd = head.find("\r\n", lineStart);
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // The name was lowercased and the value stripped of leading blanks, so header matching
            // ignores case; a value that is not a number gives length 0.
            if (name == "content-length") length = std::strtoul(value.c_str(), nullptr, 10);
            if (name == "content-type") contentType = value;
        }
        lineStart = lineEnd;
    }
    // Drops the head and the 4-byte blank line; bytes after this body stay in buffer for the next
    // request.
    buffer.erase(0, headEnd + 4);
    while (buffer.size() < length) {
        char chunk[4096];
        const auto n = ::recv(fd, chunk, static_cast<int>(sizeof chunk), 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

std::string Response(int status, const std::string& body) {
    // The reason phrase is always "Status" and the content type is fixed; Content-Length is taken
    // from the body so the client reads exactly that much.
    return "HTTP/1.1 " + std::to_string(status) +
           " Status\r\nContent-Type: text/xml;charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
}

} // namespace

FaultProxy::FaultProxy(int backendPort, Rule rule)
    : backendPort_(backendPort), rule_(std::move(rule)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ == kNoSocket) throw std::runtime_error("FaultProxy: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, read back by getsockname below.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        CloseSocket(listenFd_);
        throw std::runtime_error("FaultProxy: cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, once port_ and the socket are ready.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

FaultProxy::~FaultProxy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (TSocket fd : connections_)
            ::shutdown(fd, kShutBoth);
    }
    stopped_.notify_all();
    ::shutdown(listenFd_, kShutBoth);
    CloseSocket(listenFd_);
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
}

void FaultProxy::SetRule(Rule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    rule_ = std::move(rule);
}

std::vector<std::string> FaultProxy::Paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paths_;
}

void FaultProxy::AcceptLoop() {
    while (!stopping_) {
        const TSocket fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd == kNoSocket) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is checked again under the lock because the destructor sets it and walks
        // connections_ under the same lock; a socket added afterwards would never be shut down.
        if (stopping_) {
            CloseSocket(fd);
            return;
        }
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

FaultProxy::Decision FaultProxy::Decide(const std::string& path, const std::string& body) {
    Rule rule;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Every request's path is recorded, even ones the rule drops. The rule is copied out so it
        // runs without the lock and may itself call Paths or SetRule.
        paths_.push_back(path);
        rule = rule_;
    }
    return rule ? rule(path, body) : Decision{};
}

bool FaultProxy::Wait(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes wait_for return true on stop, so the result is true only when the full
    // delay passed.
    return !stopped_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

void FaultProxy::Serve(TSocket fd) {
    httplib::Client backend("127.0.0.1", backendPort_);
    backend.set_keep_alive(true);
    backend.set_read_timeout(std::chrono::seconds(120));
    std::string buffer, path, contentType, body;
    while (!stopping_ && ReadRequest(fd, buffer, path, contentType, body)) {
        const Decision d = Decide(path, body);
        if (d.action == Action::Drop) break;
        if (d.action == Action::Delay && !Wait(d.delay)) break;
        std::string reply;
        if (d.action == Action::Answer) {
            reply = Response(d.status, d.body);
        } else {
            // Every forwarded request goes as a POST with the original path, body and content
            // type.
            const httplib::Result r = backend.Post(path, body, contentType);
            if (!r) break; // the server is gone: so is the answer
            reply = Response(r->status, r->body);
        }
        if (!SendAll(fd, reply)) break;
    }
    // The fd is removed under the lock before it is closed, so the destructor never shuts down a
    // descriptor that is already closed.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(std::remove(connections_.begin(), connections_.end(), fd),
                       connections_.end());
    CloseSocket(fd);
}

} // namespace testutil
