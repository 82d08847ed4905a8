// A server on a free loopback port that accepts connections, reads what arrives and never
// answers. After its give-up time (or when it goes) it closes every connection, so that a client
// that waits without a deadline of its own ends a test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

class SilentServer {
  public:
    explicit SilentServer(std::chrono::milliseconds AGiveUp) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listen_, 8) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (listen_ >= 0) close(listen_);
            throw std::runtime_error("SilentServer: no loopback port");
        }
        port_ = ntohs(addr.sin_port);
        const auto end = std::chrono::steady_clock::now() + AGiveUp;
        thread_ = std::thread([this, end] { Run(end); });
    }
    ~SilentServer() {
        stop_ = true;
        thread_.join();
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return port_; }
    // Everything received so far, all connections in order.
    std::string Received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    int Connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }

  private:
    void Run(std::chrono::steady_clock::time_point AEnd) {
        std::vector<int> open;
        while (!stop_ && std::chrono::steady_clock::now() < AEnd) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            for (int fd : open)
                fds.push_back({fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 10) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                const int fd = accept(listen_, nullptr, nullptr);
                if (fd >= 0) {
                    open.push_back(fd);
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++connections_;
                }
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char chunk[4096];
                const ssize_t n = recv(fds[i].fd, chunk, sizeof chunk, 0);
                if (n > 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.append(chunk, static_cast<std::size_t>(n));
                } else {
                    // The client went: forget the connection.
                    close(fds[i].fd);
                    std::erase(open, fds[i].fd);
                }
            }
        }
        for (int fd : open)
            close(fd);
        close(listen_);
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::string received_;
    int connections_ = 0;
};

} // namespace testutil
