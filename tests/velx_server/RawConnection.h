// A client connection to the VELX server on a raw socket, for tests of the HTTP side: sends
// bytes exactly as given and reads replies by their Content-Length.
#pragma once

#include <cstddef>
#include <string>

namespace velxtest {

// One reply as read from the connection.
struct RawReply {
    int status = 0;
    std::string head; // status line and headers, header names in lower case
    std::string body;
};

// Every read waits at most 10 s, so a test that waits for the server has a deadline.
class RawConnection {
  public:
    // AReceiveBuffer above 0 sets the socket's receive buffer before it connects.
    explicit RawConnection(int APort, int AReceiveBuffer = 0);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Throws std::runtime_error when not everything could be sent.
    void Send(const std::string& AData);
    // False when the server has closed the connection (or reset it).
    bool TrySend(const std::string& AData);

    // Reads one reply; an interim "100 Continue" is returned as a reply of its own. Throws
    // std::runtime_error when the connection ends first or nothing comes for 10 s.
    RawReply Read();

    // Whether the server closed the connection cleanly (FIN, no reset) and sent nothing more.
    bool Closed();
    // Whether the connection ended, closed or reset, without any byte from the server.
    bool EndedWithoutReply();

    // Reads until the connection ends; how many bytes came and whether it ended (closed or
    // reset) rather than stalling for 10 s.
    struct Drained {
        std::size_t bytes = 0;
        bool ended = false;
    };
    Drained Drain();

  private:
    void Receive();

    int fd_ = -1;
    std::string data_;
};

inline const std::string kTaskList = "/services/PDService/getTaskList";

// A POST request as a client writes it, with Content-Length.
std::string PostText(const std::string& APath, const std::string& ABody,
                     const std::string& AHeaders = "", const std::string& AVersion = "HTTP/1.1");
// The request head of a POST that waits for "100 Continue" before its body of ALength bytes.
std::string ExpectContinueHead(const std::string& APath, std::size_t ALength);
// A task-list request body.
std::string TaskListBody();

} // namespace velxtest
