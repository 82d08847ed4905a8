/*
 * Wraps one blocking TCP socket to the loopback server and buffers what it receives in data_. Send
 * and TrySend write every byte given. Read calls Receive until data_ holds a full head and the
 * body its Content-Length names, then cuts that reply off the front, so pipelined replies stay
 * queued for later Read calls. Closed, EndedWithoutReply and Drain look at data_ and the socket
 * together. The free functions build the request text the tests send.
 */
#include "RawConnection.h"

#include "VelxTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace velxtest {

// The socket is created and its options set before connect; this order lets a receive buffer size
// take effect for the connection.
RawConnection::RawConnection(int APort, int AReceiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("no socket");
    // Both directions time out after 10 s, so a blocked recv or send returns an error instead of
    // hanging the test.
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Zero or a negative value keeps the system default buffer.
    if (AReceiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &AReceiveBuffer, sizeof AReceiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(APort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The constructor closes the descriptor itself before throwing, because the destructor never
    // runs for an object whose constructor threw.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        throw std::runtime_error("no connection");
    }
}

RawConnection::~RawConnection() {
    ::close(fd_);
}

// Turns TrySend's false into an exception, for tests that expect every send to succeed.
void RawConnection::Send(const std::string& AData) {
    if (!TrySend(AData)) throw std::runtime_error("send failed");
}

// Loops because send may take only part of the data; an empty string sends nothing and returns
// true.
bool RawConnection::TrySend(const std::string& AData) {
    std::size_t sent = 0;
    while (sent < AData.size()) {
        // MSG_NOSIGNAL makes a write to a connection the server has closed fail with an error
        // instead of raising SIGPIPE.
        const ssize_t n = ::send(fd_, AData.data() + sent, AData.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes beyond this reply stay in data_ for the next call, so two replies to pipelined requests
// are read one after the other.
RawReply RawConnection::Read() {
    std::size_t headEnd;
    // Only the end of the head is looked for first; the body length is unknown until the headers
    // are read.
    while ((headEnd = data_.find("\r\n\r\n")) == std::string::npos)
        Receive();
    RawReply r;
    // Only the head is lower-cased, so header lookups ignore case while the body keeps its exact
    // bytes.
    r.head = data_.substr(0, headEnd);
    std::transform(r.head.begin(), r.head.end(), r.head.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The status code starts after the 9 characters of "HTTP/1.1 ", so characters 9 to 11 hold it,
    // e.g. "200" or "100".
    r.status = std::stoi(data_.substr(9, 3));
    std::size_t length = 0;
    // The search starts at "\r\n", which is 17 characters with the header name, so it only matches
    // a header that starts a line; stoul stops at the end of the digits. A "100 Continue" reply
    // has no Content-Length and is read with an empty body.
    if (const std::size_t cl = r.head.find("\r\ncontent-length:"); cl != std::string::npos)
        length = std::stoul(r.head.substr(cl + 17));
    else if (r.status != 100)
        throw std::runtime_error("no Content-Length: " + r.head);
    // The reply is complete once data_ holds head, the 4 bytes of "\r\n\r\n" and length body
    // bytes.
    while (data_.size() < headEnd + 4 + length)
        Receive();
    r.body = data_.substr(headEnd + 4, length);
    // Removes exactly one reply, leaving any following bytes in place.
    data_.erase(0, headEnd + 4 + length);
    return r;
}

// Leftover buffered data means the server sent more, so the result is false without touching the
// socket; otherwise recv returns 0 only on a clean close, and a timeout or reset gives false.
bool RawConnection::Closed() {
    char c;
    return data_.empty() && ::recv(fd_, &c, 1, 0) == 0;
}

// The recv happens first, whatever data_ holds; a reset counts as an end here, unlike in Closed.
bool RawConnection::EndedWithoutReply() {
    char c;
    const ssize_t n = ::recv(fd_, &c, 1, 0);
    return data_.empty() && (n == 0 || (n < 0 && errno == ECONNRESET));
}

// The count starts with the bytes already buffered, which are discarded along with everything else
// received.
RawConnection::Drained RawConnection::Drain() {
    Drained d{data_.size(), false};
    data_.clear();
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            d.bytes += static_cast<std::size_t>(n);
            continue;
        }
        // A recv that fails for another reason, such as the 10 s timeout, leaves ended false.
        d.ended = n == 0 || errno == ECONNRESET;
        return d;
    }
}

// Appends at most 4096 bytes per call; a close, reset or timeout throws with the data received so
// far.
void RawConnection::Receive() {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) throw std::runtime_error("connection closed after: " + data_);
    data_.append(buf, static_cast<std::size_t>(n));
}

std::string PostText(const std::string& APath, const std::string& ABody,
                     const std::string& AHeaders, const std::string& AVersion) {
    // AHeaders goes between Host and Content-Length, so each header it holds must end with "\r\n";
    // Content-Length always matches ABody's size.
    return "POST " + APath + " " + AVersion + "\r\nHost: 127.0.0.1\r\n" + AHeaders +
           "Content-Length: " + std::to_string(ABody.size()) + "\r\n\r\n" + ABody;
}

// Unlike PostText this head has no Host header and no body; the caller sends the ALength bytes
// after the interim reply.
std::string ExpectContinueHead(const std::string& APath, std::size_t ALength) {
    return "POST " + APath +
           " HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(ALength) +
           "\r\n\r\n";
}

// The same body is used wherever a plain, valid request is needed.
std::string TaskListBody() {
    return Request("GetTaskListRequest", "<Detail>false</Detail>");
}

} // namespace velxtest
