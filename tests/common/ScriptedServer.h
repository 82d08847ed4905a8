// A server on a free loopback port that answers with raw bytes, as a script per connection says:
// read a request, send bytes (all at once, a byte at a time, or without end), pause, close, or
// hold the connection open. It counts connections and the requests it has read, so that a test
// can tell whether a request reached it twice. Its threads never take SIGALRM, so that a test can
// aim signals at the client. Everything is closed and joined when it goes.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

namespace scripted {
#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNone = INVALID_SOCKET;
inline constexpr int kSendFlags = 0;
inline void CloseSocket(Socket s) {
    closesocket(s);
}
inline void SetNonBlocking(Socket s) {
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
}
inline bool WouldBlock() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
inline int PollOne(Socket s, short events, int ms) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    return WSAPoll(&p, 1, ms);
}
inline bool StartsWithNoCase(const char* text, const char* prefix) {
    return _strnicmp(text, prefix, std::strlen(prefix)) == 0;
}
// Threads on Windows take no signals.
struct AlarmBlocked {};
#else
using Socket = int;
inline constexpr Socket kNone = -1;
inline constexpr int kSendFlags = MSG_NOSIGNAL;
inline void CloseSocket(Socket s) {
    close(s);
}
inline void SetNonBlocking(Socket s) {
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
}
inline bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
inline int PollOne(Socket s, short events, int ms) {
    pollfd p{s, events, 0};
    return poll(&p, 1, ms);
}
inline bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}
// While it lives, threads started on this thread inherit a blocked SIGALRM.
class AlarmBlocked {
  public:
    AlarmBlocked() {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, &before_);
    }
    ~AlarmBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

  private:
    sigset_t before_;
};
#endif
} // namespace scripted

struct ScriptStep {
    enum Kind {
        ReadRequest, // reads one request, head and body (Content-Length)
        Send,        // sends the bytes
        SendSlowly,  // sends the bytes one at a time, `ms` apart
        SendForever, // sends the bytes again and again until the client goes
        Pause,       // waits `ms` milliseconds
        Close,       // closes the connection
        Hold         // keeps the connection open, reading and dropping what comes
    };
    Kind kind;
    std::string bytes;
    int ms = 0;
};

inline ScriptStep Read() {
    return {ScriptStep::ReadRequest, {}, 0};
}
inline ScriptStep Send(std::string bytes) {
    return {ScriptStep::Send, std::move(bytes), 0};
}
inline ScriptStep SendSlowly(std::string bytes, int ms) {
    return {ScriptStep::SendSlowly, std::move(bytes), ms};
}
inline ScriptStep SendForever(std::string bytes) {
    return {ScriptStep::SendForever, std::move(bytes), 0};
}
inline ScriptStep Pause(int ms) {
    return {ScriptStep::Pause, {}, ms};
}
inline ScriptStep Close() {
    return {ScriptStep::Close, {}, 0};
}
inline ScriptStep Hold() {
    return {ScriptStep::Hold, {}, 0};
}

using Script = std::vector<ScriptStep>;

class ScriptedServer {
  public:
    // Connection n runs scripts[n]; later connections run the last script.
    explicit ScriptedServer(std::vector<Script> scripts) : scripts_(std::move(scripts)) {
        if (scripts_.empty()) throw std::invalid_argument("ScriptedServer: no script");
#ifdef _WIN32
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ == scripted::kNone ||
            bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listen_, 16) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (listen_ != scripted::kNone) scripted::CloseSocket(listen_);
            throw std::runtime_error("ScriptedServer: no loopback port");
        }
        port_ = ntohs(addr.sin_port);
        [[maybe_unused]] const scripted::AlarmBlocked blocked;
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        acceptor_.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            threads.swap(threads_);
        }
        for (std::thread& t : threads)
            t.join();
        scripted::CloseSocket(listen_);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const {
        return port_;
    }
    std::string Url() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/services/PDCallback/putMessage";
    }
    int Connections() const {
        return connections_;
    }
    // The bodies of the requests read so far, in order.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    void Accept() {
        int number = 0;
        while (!stop_) {
            if (scripted::PollOne(listen_, POLLIN, 50) <= 0) continue;
            const scripted::Socket fd = accept(listen_, nullptr, nullptr);
            if (fd == scripted::kNone) continue;
            // Every wait of the server is a poll with an eye on `stop_`; a blocking send to a
            // client that has stopped reading would keep the server from going.
            scripted::SetNonBlocking(fd);
            const Script& script = scripts_[std::min<std::size_t>(number, scripts_.size() - 1)];
            ++number;
            ++connections_;
            std::lock_guard<std::mutex> lock(mutex_);
            threads_.emplace_back([this, fd, &script] {
                Run(fd, script);
                scripted::CloseSocket(fd);
            });
        }
    }

    // Waits up to `ms` for the connection to be readable; false when the server stops.
    bool Readable(scripted::Socket fd, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_) {
            if (scripted::PollOne(fd, POLLIN, 20) > 0) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
        }
        return false;
    }

    bool SendAll(scripted::Socket fd, const char* data, std::size_t size) {
        while (size > 0 && !stop_) {
            if (scripted::PollOne(fd, POLLOUT, 20) <= 0) continue;
            const auto n = send(fd, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)),
                                scripted::kSendFlags);
            if (n < 0 && scripted::WouldBlock()) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return size == 0;
    }

    bool ReadRequestFrom(scripted::Socket fd, std::string& pending) {
        for (;;) {
            const std::size_t end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                const std::string head = pending.substr(0, end);
                for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string::npos;) {
                    at += 2;
                    if (scripted::StartsWithNoCase(head.c_str() + at, "Content-Length:"))
                        length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
                }
                if (pending.size() >= end + 4 + length) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(pending.substr(end + 4, length));
                    pending.erase(0, end + 4 + length);
                    return true;
                }
            }
            if (!Readable(fd, 60000)) return false;
            char buffer[65536];
            const auto n = recv(fd, buffer, static_cast<int>(sizeof buffer), 0);
            if (n < 0 && scripted::WouldBlock()) continue;
            if (n <= 0) return false;
            pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Reads and drops what comes until the client or the server goes.
    void Drain(scripted::Socket fd) {
        while (Readable(fd, 1 << 30)) {
            char buffer[4096];
            const auto n = recv(fd, buffer, static_cast<int>(sizeof buffer), 0);
            if (n < 0 && scripted::WouldBlock()) continue;
            if (n <= 0) return;
        }
    }

    void Run(scripted::Socket fd, const Script& script) {
        std::string pending;
        for (const ScriptStep& step : script) {
            if (stop_) return;
            switch (step.kind) {
            case ScriptStep::ReadRequest:
                if (!ReadRequestFrom(fd, pending)) return;
                break;
            case ScriptStep::Send:
                if (!SendAll(fd, step.bytes.data(), step.bytes.size())) return;
                break;
            case ScriptStep::SendSlowly:
                for (char c : step.bytes) {
                    if (!SendAll(fd, &c, 1)) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                }
                break;
            case ScriptStep::SendForever:
                while (!stop_)
                    if (!SendAll(fd, step.bytes.data(), step.bytes.size())) return;
                return;
            case ScriptStep::Pause: {
                // In short naps, so that a server that goes need not wait for the pause.
                const auto end =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
                while (!stop_ && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                break;
            }
            case ScriptStep::Close:
                return;
            case ScriptStep::Hold:
                Drain(fd);
                return;
            }
        }
        // At the end of the script the connection stays until the client or the server goes.
        Drain(fd);
    }

    std::vector<Script> scripts_;
    scripted::Socket listen_ = scripted::kNone;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<std::string> requests_;
};

} // namespace testutil
