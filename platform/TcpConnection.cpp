#include "TcpConnection.h"

#include "Clock.h"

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
#include <climits>
#include <mutex>

namespace platform {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;

int LastCode() {
    return WSAGetLastError();
}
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
bool Interrupted(int) {
    return false;
}
void CloseSocket(Socket s) {
    closesocket(s);
}
void SetNonBlocking(Socket s) {
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
}
// select, not WSAPoll: WSAPoll of older Windows never reports a connection that failed.
int WaitOne(Socket s, bool forWriting, long timeoutMs) {
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, forWriting ? &writable : &readable);
    FD_SET(s, &failed);
    timeval wait{};
    wait.tv_sec = timeoutMs / 1000;
    wait.tv_usec = (timeoutMs % 1000) * 1000;
    return select(0, &readable, &writable, &failed, &wait);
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
constexpr int kSendFlags = 0;
constexpr int kPeekFlags = MSG_PEEK;
constexpr int kNoWaitFlags = 0;
// The socket stays non-blocking once connected: every wait is a select.
void SetBlockingOnceConnected(Socket) {}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;

int LastCode() {
    return errno;
}
std::string LastError(int code = errno) {
    return std::strerror(code);
}
bool WouldBlock(int code) {
    return code == EINPROGRESS || code == EWOULDBLOCK || code == EAGAIN;
}
bool Interrupted(int code) {
    return code == EINTR;
}
void CloseSocket(Socket s) {
    close(s);
}
void SetNonBlocking(Socket s) {
    fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) | O_NONBLOCK);
}
// Once connected the socket blocks, so that waiting for an answer is the receive itself (with
// the socket's receive time limit), not a poll and a receive; what must not wait says so.
void SetBlockingOnceConnected(Socket s) {
    fcntl(s, F_SETFL, fcntl(s, F_GETFL, 0) & ~O_NONBLOCK);
}
int WaitOne(Socket s, bool forWriting, long timeoutMs) {
    pollfd p{};
    p.fd = s;
    p.events = forWriting ? POLLOUT : POLLIN;
    return poll(&p, 1, static_cast<int>(timeoutMs));
}
int SocketErrorOf(Socket s) {
    int code = 0;
    socklen_t size = sizeof code;
    getsockopt(s, SOL_SOCKET, SO_ERROR, &code, &size);
    return code;
}
void StartUp() {}
// A peer that has gone must not end the process with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
constexpr int kPeekFlags = MSG_PEEK | MSG_DONTWAIT;
constexpr int kNoWaitFlags = MSG_DONTWAIT;
#endif

Socket ToSocket(intptr_t s) {
    return static_cast<Socket>(s);
}

// What one call may move of a buffer: the calls take an int.
int Chunk(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, 1 << 30));
}

// One call of the socket, made again when a signal cuts it short: its result, `busy` when it
// would have had to wait, or -1 with the failure's text after `what` in *error.
template <class TCall>
long SocketCall(TCall call, long busy, const char* what, std::string* error) {
    for (;;) {
        const auto done = call();
        if (done >= 0) return static_cast<long>(done);
        const int code = LastCode();
        if (Interrupted(code)) continue;
        if (WouldBlock(code)) return busy;
        if (error) *error = what + LastError(code);
        return -1;
    }
}

// Waits for the socket until the deadline. A wait that a signal cuts short goes on for the time
// that is left, never for a new full time.
WaitResult WaitUntil(Socket s, bool forWriting, uint64_t deadline) {
    for (;;) {
        const uint64_t now = TickCountMs();
        const long left =
            now >= deadline ? 0 : static_cast<long>(std::min<uint64_t>(deadline - now, INT_MAX));
        const int rc = WaitOne(s, forWriting, left);
        if (rc > 0) return WaitResult::Ready;
        if (rc < 0) {
            if (Interrupted(LastCode())) continue;
            return WaitResult::Failed;
        }
        if (left == 0 || TickCountMs() >= deadline) return WaitResult::TimedOut;
    }
}

} // namespace

// ---- Connection -------------------------------------------------------------------------------

TcpConnection::~TcpConnection() {
    CloseSocket(ToSocket(socket_));
}

long TcpConnection::SendSome(const char* data, std::size_t size, std::string* error) {
    return SocketCall([&] { return send(ToSocket(socket_), data, Chunk(size), kSendFlags); }, 0,
                      "Send failure: ", error);
}

long TcpConnection::ReceiveSome(char* data, std::size_t size, std::string* error) {
    return SocketCall([&] { return recv(ToSocket(socket_), data, Chunk(size), kNoWaitFlags); },
                      kNothingYet, "Recv failure: ", error);
}

long TcpConnection::Receive(char* data, std::size_t size, uint64_t until, std::string* error) {
#ifdef _WIN32
    for (;;) {
        const long got = ReceiveSome(data, size, error);
        if (got != kNothingYet) return got;
        switch (Wait(false, until)) {
        case WaitResult::Ready:
            continue;
        case WaitResult::TimedOut:
            return kNothingYet;
        case WaitResult::Failed:
            if (error) *error = "Recv failure: " + LastError();
            return -1;
        }
    }
#else
    for (;;) {
        const uint64_t now = TickCountMs();
        if (now >= until) return ReceiveSome(data, size, error);
        // The socket's limit is a slice of at most a second, set anew only for the last slice
        // before `until`: a wait never outlasts `until`, and the usual request changes nothing.
        const long left = static_cast<long>(std::min<uint64_t>(until - now, kReceiveSliceMs));
        if (left != receiveSliceMs_) {
            timeval slice{};
            slice.tv_sec = left / 1000;
            slice.tv_usec = (left % 1000) * 1000;
            if (setsockopt(ToSocket(socket_), SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0) {
                if (error) *error = "Recv failure: " + LastError();
                return -1;
            }
            receiveSliceMs_ = left;
        }
        const auto got = recv(ToSocket(socket_), data, Chunk(size), 0);
        if (got >= 0) return static_cast<long>(got);
        const int code = LastCode();
        // A signal, or the end of the slice: the time that is left decides. Not SocketCall,
        // which would start a full slice again after every signal.
        if (Interrupted(code) || WouldBlock(code)) continue;
        if (error) *error = "Recv failure: " + LastError(code);
        return -1;
    }
#endif
}

WaitResult TcpConnection::Wait(bool forWriting, uint64_t deadline) {
    return WaitUntil(ToSocket(socket_), forWriting, deadline);
}

bool TcpConnection::SeenClosed() {
    char byte;
    // The end of the connection, a failure, or bytes that answer nothing that was asked: all but
    // "nothing has come".
    return SocketCall([&] { return recv(ToSocket(socket_), &byte, 1, kPeekFlags); }, kNothingYet,
                      "", nullptr) != kNothingYet;
}

// ---- Connecting -------------------------------------------------------------------------------

struct TcpConnector::Addresses {
    addrinfo* list = nullptr;
    addrinfo* next = nullptr;
    ~Addresses() {
        if (list) freeaddrinfo(list);
    }
};

TcpConnector::TcpConnector(const std::string& host, uint16_t port)
    : addresses_(std::make_unique<Addresses>()), host_(host), service_(std::to_string(port)),
      socket_(static_cast<intptr_t>(kNoSocket)) {
    StartUp();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    if (getaddrinfo(host.c_str(), service_.c_str(), &hints, &addresses_->list) != 0 ||
        !addresses_->list) {
        addresses_->list = nullptr;
        failed_ = true;
        failure_ = ConnectFailure::Unresolved;
        return;
    }
    addresses_->next = addresses_->list;
    if (!StartNext()) failed_ = true;
}

TcpConnector::~TcpConnector() {
    if (ToSocket(socket_) != kNoSocket) CloseSocket(ToSocket(socket_));
}

std::string TcpConnector::Error() const {
    if (failure_ == ConnectFailure::Unresolved) return "Could not resolve host: " + host_;
    return "Failed to connect to " + host_ + " port " + service_ + reasons_;
}

// Starts the attempt on the next address; false when there is none left.
bool TcpConnector::StartNext() {
    while (addresses_->next) {
        const addrinfo* a = addresses_->next;
        addresses_->next = a->ai_next;
        const Socket s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == kNoSocket) {
            reasons_ += ": " + LastError();
            continue;
        }
        SetNonBlocking(s);
        if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 &&
            !WouldBlock(LastCode())) {
            reasons_ += ": " + LastError();
            CloseSocket(s);
            continue;
        }
        socket_ = static_cast<intptr_t>(s);
        attemptStart_ = TickCountMs();
        return true;
    }
    return false;
}

void TcpConnector::GiveUpCurrent(const std::string& reason, ConnectFailure kind) {
    CloseSocket(ToSocket(socket_));
    socket_ = static_cast<intptr_t>(kNoSocket);
    reasons_ += ": " + reason;
    if (kind == ConnectFailure::TimedOut) failure_ = kind;
    if (!StartNext()) failed_ = true;
}

std::unique_ptr<TcpConnection> TcpConnector::Step(uint64_t until, long perAddressMs) {
    while (!failed_) {
        const Socket s = ToSocket(socket_);
        const uint64_t addressDeadline =
            attemptStart_ + static_cast<uint64_t>(std::max(perAddressMs, 1L));
        const WaitResult waited = WaitUntil(s, true, std::min(until, addressDeadline));
        if (waited == WaitResult::Ready) {
            if (const int code = SocketErrorOf(s); code != 0) {
                GiveUpCurrent(LastError(code), ConnectFailure::Refused);
                continue;
            }
            const int one = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                       sizeof one);
            SetBlockingOnceConnected(s);
            socket_ = static_cast<intptr_t>(kNoSocket);
            return std::make_unique<TcpConnection>(TcpConnection::Token{},
                                                   static_cast<intptr_t>(s));
        }
        if (waited == WaitResult::Failed) {
            GiveUpCurrent(LastError(), ConnectFailure::Refused);
            continue;
        }
        if (TickCountMs() < addressDeadline) return nullptr; // the caller's time is up
        GiveUpCurrent("connection timed out", ConnectFailure::TimedOut);
    }
    return nullptr;
}

std::unique_ptr<TcpConnection> ConnectTcp(const std::string& host, uint16_t port, uint64_t deadline,
                                          long perAddressMs, std::string* error,
                                          ConnectFailure* failure) {
    TcpConnector connector(host, port);
    std::unique_ptr<TcpConnection> connection = connector.Step(deadline, perAddressMs);
    if (connection) return connection;
    if (error) *error = connector.Failed() ? connector.Error() : "connection timed out";
    if (failure) *failure = connector.Failed() ? connector.Failure() : ConnectFailure::TimedOut;
    return nullptr;
}

} // namespace platform
