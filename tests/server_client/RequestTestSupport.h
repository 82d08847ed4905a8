// Helpers of the request tests: a protocol recorder and a raw HTTP/1.1 server on a loopback
// socket that can answer with any bytes, break an answer off, and count accepted connections.
#pragma once

#include "server_client/MavoTypes.h"
#include "server_client/StgMavoDM.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sctest {

// "<Root xmlns="<service namespace>">content</Root>", written out by hand in the tests.
inline std::string Request(const std::string& root, const std::string& content) {
    // The content goes in verbatim, not escaped, so callers pass text already in its escaped form.
    return "<" + root + " xmlns=\"" + std::string(kVELXServiceNamespace) + "\">" + content + "</" +
           root + ">";
}

struct LogLine {
    TLogLevelType level;
    std::string text;
    // The defaulted comparison (C++20) compares level and text, so EXPECT_EQ can compare whole
    // lines.
    bool operator==(const LogLine&) const = default;
};

// Lets gtest print a line in failure messages; kLogLevelNames is indexed by the level.
inline std::ostream& operator<<(std::ostream& os, const LogLine& l) {
    return os << "[" << kLogLevelNames[l.level] << "] " << l.text;
}

// Collects what the client writes through its protocol hook.
class LogRecorder {
  public:
    // The returned function holds this, so the recorder must outlive every use of the hook. In the
    // tests it is declared before the client for that reason.
    TLogMsg Hook() {
        return [this](TLogLevelType level, const std::string& text) {
            lines.push_back({level, text});
        };
    }
    // Texts at one level, kept in the order they were written.
    std::vector<std::string> TextsAt(TLogLevelType level) const {
        std::vector<std::string> out;
        for (const LogLine& l : lines)
            if (l.level == level) out.push_back(l.text);
        return out;
    }
    std::vector<LogLine> lines;
};

// A server speaking just enough HTTP/1.1 for the client: it reads one request at a time
// (headers and a Content-Length body), writes whatever the handler returns, and keeps the
// connection open unless the handler asks to close it after writing.
class RawHttpServer {
  public:
    struct Request {
        // head holds the request line and all headers up to and including the blank line.
        std::string method, path, head, body;
    };
    struct Reply {
        // Sent exactly as given. close ends the connection once all bytes are out.
        std::string bytes;
        bool close = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    // A complete answer with the status and body.
    static Reply Full(int status, const std::string& body) {
        // The reason phrase is a placeholder. The Content-Length matches the body, so the client
        // can read the answer whole and keep the connection.
        return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: text/xml\r\n" +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                false};
    }
    // The head announces more body than is written before the connection is closed.
    static Reply BrokenOff() {
        // Announces 1000 body bytes but writes only the eight of "<Partial" before closing, so the
        // client meets the end of the stream mid-body.
        return {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<Partial", true};
    }

    // The zeroed address has port 0, so the kernel picks a free port, which getsockname then reads
    // back. The thread starts only after port_ is set; on failure the socket is closed and no
    // thread exists.
    explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listen_fd_ < 0) throw std::runtime_error("socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listen_fd_, 8) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            close(listen_fd_);
            throw std::runtime_error("bind/listen");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // stopping_ is set before the shutdowns so that Run leaves its loop once accept or a read
    // fails. conn_fd_ is read under the mutex because Run sets and clears it.
    ~RawHttpServer() {
        stopping_ = true;
        // Wakes accept() and a read on an open connection.
        shutdown(listen_fd_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (conn_fd_ >= 0) shutdown(conn_fd_, SHUT_RDWR);
        }
        thread_.join();
        close(listen_fd_);
    }
    // Not copyable, since the thread holds this.
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    int connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }
    // A copy, taken under the lock, so the caller never sees the server thread change it.
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    // Serves one connection at a time; a second client waits in the backlog until the first
    // connection closes. A failed accept ends the thread.
    void Run() {
        while (!stopping_) {
            const int fd = accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++connections_;
                // Published under the lock so the destructor can shut the connection down and wake
                // a blocked recv.
                conn_fd_ = fd;
            }
            if (!stopping_) Serve(fd);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                conn_fd_ = -1;
            }
            close(fd);
        }
    }

    // buffer lives for the whole connection, so bytes read beyond one request are kept for the
    // next. Each request is recorded before the handler runs.
    void Serve(int fd) {
        std::string buffer;
        for (;;) {
            Request request;
            if (!ReadRequest(fd, buffer, request)) return;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            const Reply reply = handler_(request);
            std::size_t sent = 0;
            while (sent < reply.bytes.size()) {
                const ssize_t n =
                    send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
            if (reply.close) return;
        }
    }

    // Returns false if the peer closes before a full request. Method and path are split at the
    // first two spaces of the request line.
    static bool ReadRequest(int fd, std::string& buffer, Request& request) {
        std::size_t headEnd;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(fd, buffer)) return false;
        request.head = buffer.substr(0, headEnd + 4);
        const std::size_t sp1 = request.head.find(' ');
        const std::size_t sp2 = request.head.find(' ', sp1 + 1);
        request.method = request.head.substr(0, sp1);
        request.path = request.head.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t length = 0;
        // A lower-cased copy lets the header name match in any case. Example: "Content-Length: 5"
        // becomes "content-length: 5".
        std::string lower = request.head;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (const std::size_t p = lower.find("\r\ncontent-length:"); p != std::string::npos)
            length = std::strtoul(lower.c_str() + p + 17, nullptr, 10);
        while (buffer.size() < headEnd + 4 + length)
            if (!ReadMore(fd, buffer)) return false;
        request.body = buffer.substr(headEnd + 4, length);
        // Drops only this request's bytes and keeps anything after them.
        buffer.erase(0, headEnd + 4 + length);
        return true;
    }

    // Reads up to 4096 bytes. Both a closed peer (0) and an error give false.
    static bool ReadMore(int fd, std::string& buffer) {
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // mutable so the const accessors can lock it; it guards conn_fd_, connections_ and requests_.
    mutable std::mutex mutex_;
    // -1 while no connection is being served.
    int conn_fd_ = -1;
    int connections_ = 0;
    std::vector<Request> requests_;
};

} // namespace sctest
