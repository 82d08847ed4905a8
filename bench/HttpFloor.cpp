// The floor under every controller step: a bare keep-alive HTTP/1.1 POST over loopback, with a
// run message's sizes, between a minimal client and a minimal server in two processes. Nothing
// the coupling does per step can be cheaper than this round trip, so the other benchmarks report
// their figures as multiples of it, measured in the same run on the same (maybe busy) machine.
//
//   http_floor [--requests N] [--warm-up N] [--request-bytes B] [--reply-bytes B]
//
// Prints a human line and a machine line:
//   floor rtt_median_us=.. rtt_p99_us=.. client_cpu_us=.. server_cpu_us=.. requests=..
// CPU is per round trip, user and system time of each process over the measured requests.
//
// This program measures the operating system itself, so it talks to it directly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Options {
    long requests = 20000;
    long warmUp = 2000;
    long requestBytes = 1400;
    long replyBytes = 700;
};

[[noreturn]] void Die(const char* what) {
    std::perror(what);
    std::exit(1);
}

double CpuMicroseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](const timeval& t) { return t.tv_sec * 1e6 + t.tv_usec; };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

void SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) Die("send");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Reads one HTTP message (headers and a Content-Length body) from the connection, keeping what
// follows it in `buffer`; false at the end of the connection.
bool ReadMessage(int fd, std::string& buffer) {
    char chunk[16384];
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    const std::size_t field = buffer.find("Content-Length: ");
    if (field != std::string::npos && field < headerEnd)
        length = std::strtoul(buffer.c_str() + field + 16, nullptr, 10);
    const std::size_t total = headerEnd + 4 + length;
    while (buffer.size() < total) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    buffer.erase(0, total);
    return true;
}

void NoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Answers every request with the reply; reports its CPU over the measured requests.
[[noreturn]] void Serve(int listener, int report, const Options& options) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) Die("accept");
    NoDelay(fd);
    const std::string body(static_cast<std::size_t>(options.replyBytes), 'R');
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml;charset=utf-8\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string buffer;
    long served = 0;
    double cpuStart = 0;
    while (ReadMessage(fd, buffer)) {
        if (served == options.warmUp) cpuStart = CpuMicroseconds();
        SendAll(fd, reply.data(), reply.size());
        ++served;
    }
    const double cpu = CpuMicroseconds() - cpuStart;
    if (write(report, &cpu, sizeof cpu) != sizeof cpu) Die("write");
    _exit(0);
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (name == "--requests")
            options.requests = value;
        else if (name == "--warm-up")
            options.warmUp = value;
        else if (name == "--request-bytes")
            options.requestBytes = value;
        else if (name == "--reply-bytes")
            options.replyBytes = value;
        else {
            std::fprintf(stderr, "http_floor: unknown option %s\n", argv[i]);
            std::exit(2);
        }
    }
    if (options.requests < 1 || options.warmUp < 0 || options.requestBytes < 0 ||
        options.replyBytes < 0) {
        std::fprintf(stderr, "http_floor: the numbers must not be negative\n");
        std::exit(2);
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) Die("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Die("bind");
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    if (listen(listener, 1) != 0) Die("listen");
    int report[2];
    if (pipe(report) != 0) Die("pipe");
    const pid_t server = fork();
    if (server < 0) Die("fork");
    if (server == 0) {
        close(report[0]);
        Serve(listener, report[1], options);
    }
    close(report[1]);
    close(listener);

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        Die("connect");
    NoDelay(fd);
    const std::string body(static_cast<std::size_t>(options.requestBytes), 'M');
    const std::string request = "POST /services/PDCallback/putMessage HTTP/1.1\r\n"
                                "Host: 127.0.0.1:" +
                                std::to_string(ntohs(address.sin_port)) +
                                "\r\nContent-Type: text/xml;charset=utf-8\r\n"
                                "Content-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::string buffer;
    std::vector<double> rtt;
    rtt.reserve(static_cast<std::size_t>(options.requests));
    double cpuStart = 0;
    for (long i = 0; i < options.warmUp + options.requests; ++i) {
        if (i == options.warmUp) cpuStart = CpuMicroseconds();
        const auto start = std::chrono::steady_clock::now();
        SendAll(fd, request.data(), request.size());
        if (!ReadMessage(fd, buffer)) Die("the server closed the connection");
        if (i >= options.warmUp)
            rtt.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
    }
    const double clientCpu = CpuMicroseconds() - cpuStart;
    close(fd);
    double serverCpu = 0;
    if (read(report[0], &serverCpu, sizeof serverCpu) != sizeof serverCpu) Die("read");
    waitpid(server, nullptr, 0);

    std::sort(rtt.begin(), rtt.end());
    const double median = rtt[rtt.size() / 2];
    const double p99 = rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)];
    const double n = static_cast<double>(options.requests);
    std::printf("bare loopback POST (%ld B request, %ld B reply, %ld round trips): median %.1f us, "
                "p99 %.1f us, CPU per round trip: client %.1f us, server %.1f us\n",
                options.requestBytes, options.replyBytes, options.requests, median, p99,
                clientCpu / n, serverCpu / n);
    std::printf("floor rtt_median_us=%.2f rtt_p99_us=%.2f client_cpu_us=%.2f server_cpu_us=%.2f "
                "requests=%ld\n",
                median, p99, clientCpu / n, serverCpu / n, options.requests);
    return 0;
}
