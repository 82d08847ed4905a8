#include "TcpConnection.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;

std::string LastError(int code = WSAGetLastError()) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s.empty() ? "socket error " + std::to_string(code) : s;
}
bool WouldBlock(int code) {
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
}
bool TimedOut() {
    return WSAGetLastError() == WSAETIMEDOUT;
}
void CloseSocket(Socket s) {
    closesocket(s);
}
void SetBlocking(Socket s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
}
int PollOne(Socket s, short events, long timeoutMs) {
    WSAPOLLFD p{};
    p.fd = s;
    p.events = events;
    return WSAPoll(&p, 1, static_cast<INT>(timeoutMs));
}
int SocketErrorOf(Socket s) {
    int code = 0;
    int size = sizeof code;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size);
    return code;
}
void StartUp() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;

std::string LastError(int code = errno) {
    return std::strerror(code);
}
bool WouldBlock(int code) {
    return code == EINPROGRESS || code == EWOULDBLOCK || code == EAGAIN;
}
bool TimedOut() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
void CloseSocket(Socket s) {
    close(s);
}
void SetBlocking(Socket s, bool blocking) {
    const int flags = fcntl(s, F_GETFL, 0);
    fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}
int PollOne(Socket s, short events, long timeoutMs) {
    pollfd p{};
    p.fd = s;
    p.events = events;
    int r;
    do
        r = poll(&p, 1, static_cast<int>(timeoutMs));
    while (r < 0 && errno == EINTR);
    return r;
}
int SocketErrorOf(Socket s) {
    int code = 0;
    socklen_t size = sizeof code;
    getsockopt(s, SOL_SOCKET, SO_ERROR, &code, &size);
    return code;
}
void StartUp() {}
#endif

int LastCode() {
#ifdef _WIN32
    return WSAGetLastError();
#else
    return errno;
#endif
}

Socket ToSocket(intptr_t s) {
    return static_cast<Socket>(s);
}

} // namespace

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& host, uint16_t port,
                                                      long timeoutMs, std::string* error,
                                                      ConnectFailure* failure) {
    StartUp();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        rc != 0 || !found) {
        if (error) *error = "Could not resolve host: " + host;
        if (failure) *failure = ConnectFailure::Unresolved;
        return nullptr;
    }
    std::string reason = "Failed to connect to " + host + " port " + service;
    ConnectFailure kind = ConnectFailure::Refused;
    std::unique_ptr<TcpConnection> connection;
    for (addrinfo* a = found; a && !connection; a = a->ai_next) {
        const Socket s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kNoSocket) continue;
        // Connect without blocking, so that a dead host costs no more than the time limit.
        SetBlocking(s, false);
        int rc = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
        if (rc != 0 && WouldBlock(LastCode())) {
            rc = PollOne(s, POLLOUT, timeoutMs > 0 ? timeoutMs : 1);
            if (rc == 0) {
                reason += ": connection timed out";
                kind = ConnectFailure::TimedOut;
                CloseSocket(s);
                continue;
            }
            const int code = rc > 0 ? SocketErrorOf(s) : LastCode();
            rc = code == 0 ? 0 : -1;
            if (code != 0) reason += ": " + LastError(code);
        } else if (rc != 0) {
            reason += ": " + LastError();
        }
        if (rc != 0) {
            CloseSocket(s);
            continue;
        }
        SetBlocking(s, true);
        const int one = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        connection.reset(new TcpConnection(static_cast<intptr_t>(s)));
    }
    freeaddrinfo(found);
    if (!connection && error) *error = reason;
    if (!connection && failure) *failure = kind;
    return connection;
}

TcpConnection::~TcpConnection() {
    CloseSocket(ToSocket(socket_));
}

bool TcpConnection::SetTimeout(int option, long timeoutMs, long& current) {
    if (timeoutMs < 1) timeoutMs = 1;
    if (timeoutMs == current) return true;
#ifdef _WIN32
    const DWORD value = static_cast<DWORD>(timeoutMs);
#else
    timeval value{};
    value.tv_sec = timeoutMs / 1000;
    value.tv_usec = (timeoutMs % 1000) * 1000;
#endif
    if (setsockopt(ToSocket(socket_), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0)
        return false;
    current = timeoutMs;
    return true;
}

bool TcpConnection::Send(const char* data, std::size_t size, long timeoutMs, std::string* error) {
    if (!SetTimeout(SO_SNDTIMEO, timeoutMs, sendTimeoutMs_)) {
        if (error) *error = LastError();
        return false;
    }
#ifdef _WIN32
    constexpr int kFlags = 0;
#else
    constexpr int kFlags = MSG_NOSIGNAL;
#endif
    while (size > 0) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
        const auto sent = send(ToSocket(socket_), data, chunk, kFlags);
        if (sent < 0) {
#ifndef _WIN32
            if (errno == EINTR) continue;
#endif
            if (error) *error = TimedOut() ? "Send timed out" : "Send failure: " + LastError();
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long TcpConnection::Receive(char* data, std::size_t size, long timeoutMs, std::string* error,
                            bool* timedOut) {
    if (timedOut) *timedOut = false;
    // A limit the socket has already, up to a tenth longer than asked, is kept: the rest of a
    // request's time asked for again and again costs no system call each time.
    if (timeoutMs > 0 && timeoutMs < receiveTimeoutMs_ &&
        receiveTimeoutMs_ - timeoutMs <= receiveTimeoutMs_ / 10)
        timeoutMs = receiveTimeoutMs_;
    if (!SetTimeout(SO_RCVTIMEO, timeoutMs, receiveTimeoutMs_)) {
        if (error) *error = LastError();
        return -1;
    }
    for (;;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
        const auto got = recv(ToSocket(socket_), data, chunk, 0);
        if (got >= 0) return static_cast<long>(got);
#ifndef _WIN32
        if (errno == EINTR) continue;
#endif
        const bool late = TimedOut();
        if (timedOut) *timedOut = late;
        if (error) *error = late ? "Operation timed out" : "Recv failure: " + LastError();
        return -1;
    }
}

} // namespace platform
