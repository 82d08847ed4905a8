// A blocking TCP connection for request and answer on a kept-alive connection: one system call
// to send, one to receive in the usual case, with time limits that stay set on the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Why a connection could not be made.
enum class ConnectFailure {
    Unresolved, // the name names no address
    Refused,    // no address took the connection (nothing listens there, no route)
    TimedOut    // an address did not answer within the time limit
};

class TcpConnection {
  public:
    // Connects to host:port (a name, an IPv4 or an IPv6 address) within timeoutMs milliseconds;
    // nullptr, the reason in *error and its kind in *failure when it cannot.
    static std::unique_ptr<TcpConnection> Connect(const std::string& host, uint16_t port,
                                                  long timeoutMs, std::string* error,
                                                  ConnectFailure* failure = nullptr);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Sends all bytes, each wait at most timeoutMs; false and the reason when it cannot.
    bool Send(const char* data, std::size_t size, long timeoutMs, std::string* error);
    // Receives what has come, at most `size` bytes, waiting at most timeoutMs for the first (or
    // up to a tenth longer when the socket's limit is that already: no system call to change it);
    // 0 when the other side closed the connection, -1 and the reason (*timedOut set on a
    // time-out) on failure.
    long Receive(char* data, std::size_t size, long timeoutMs, std::string* error, bool* timedOut);

  private:
    explicit TcpConnection(intptr_t socket) : socket_(socket) {}
    bool SetTimeout(int option, long timeoutMs, long& current);

    intptr_t socket_;
    long receiveTimeoutMs_ = -1; // what the socket has now; -1: not set
    long sendTimeoutMs_ = -1;
};

} // namespace platform
