// A TCP connection for request and answer on a kept-alive connection. The socket never blocks:
// every wait is a poll for the time left until a deadline (a TickCountMs value), so that neither
// a signal nor a wait cut into slices makes a wait longer than its deadline.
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

// What a wait for a connection came to.
enum class WaitResult {
    Ready,    // the socket can be read (or written)
    TimedOut, // the deadline came first
    Failed    // the socket cannot be waited on
};

class TcpConnection {
  public:
    // Only a TcpConnector makes connections.
    class Token {
        Token() = default;
        friend class TcpConnector;
    };
    TcpConnection(Token, intptr_t socket) : socket_(socket) {}
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    // Sends what the socket takes now, without waiting: the number of bytes (0 when it takes
    // none), or -1 and the reason.
    long SendSome(const char* data, std::size_t size, std::string* error);
    // Receives what has come, at most `size` bytes, without waiting: the number of bytes, 0 when
    // the other side has closed the connection, -1 and the reason on failure, kNothingYet when
    // nothing has come.
    static constexpr long kNothingYet = -2;
    long ReceiveSome(char* data, std::size_t size, std::string* error);
    // Receives what comes first, at most `size` bytes, waiting until `until` at the latest: the
    // number of bytes, 0 when the other side has closed the connection, -1 and the reason on
    // failure, kNothingYet when nothing has come by `until`.
    long Receive(char* data, std::size_t size, uint64_t until, std::string* error);
    // Waits until the socket can be read (or written) or the deadline has come.
    WaitResult Wait(bool forWriting, uint64_t deadline);

    // Whether a connection that waits between requests can no longer carry one: the other side
    // has closed or broken it, or has sent bytes nobody asked for. Looks without waiting and
    // without taking anything from the connection.
    bool SeenClosed();

  private:
    static constexpr long kReceiveSliceMs = 1000;
    intptr_t socket_;
    long receiveSliceMs_ = 0; // the socket's receive time limit; 0: none set
};

// Makes a connection to host:port (a name, an IPv4 or an IPv6 address), trying the addresses
// of the name one after the other, step by step so that a caller may go on between the steps.
class TcpConnector {
  public:
    // Looks up the name; Failed() tells when it names no address.
    TcpConnector(const std::string& host, uint16_t port);
    ~TcpConnector();
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // Goes on connecting until `until` at the latest; an address that has not answered within
    // perAddressMs of its attempt is given up for the next one. The connection once it is
    // made, else nullptr: then either Failed() or the time was up.
    std::unique_ptr<TcpConnection> Step(uint64_t until, long perAddressMs);
    bool Failed() const { return failed_; }
    // Why no connection could be made, once Failed() or when the caller gives up.
    std::string Error() const;
    ConnectFailure Failure() const { return failure_; }

  private:
    bool StartNext();
    void GiveUpCurrent(const std::string& reason, ConnectFailure kind);

    struct Addresses;
    std::unique_ptr<Addresses> addresses_;
    std::string host_;
    std::string service_;
    intptr_t socket_;
    uint64_t attemptStart_ = 0;
    bool failed_ = false;
    std::string reasons_;
    ConnectFailure failure_ = ConnectFailure::Refused;
};

// Connects within the deadline, each address at most perAddressMs; nullptr, the reason in
// *error and its kind in *failure when it cannot.
std::unique_ptr<TcpConnection> ConnectTcp(const std::string& host, uint16_t port, uint64_t deadline,
                                          long perAddressMs, std::string* error,
                                          ConnectFailure* failure);

} // namespace platform
