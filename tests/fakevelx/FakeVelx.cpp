// A stand-in for the VELX server, started the way the real one is:
//   fake_velx [-Dname=value ...] -jar <archive>
// It prints its arguments, listens on 127.0.0.1 at the port of -Dvelx.port (9081 without it),
// answers the reachability probe and the data-directory requests, and exits when asked to. The
// archive is ignored. So that a broken test run leaves nothing behind, it also exits after a
// minute without requests. With -Dvelx.hang=1 it takes the probe and never answers it, as a
// server that hangs.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const char* kPortProperty = "-Dvelx.port=";
constexpr const char* kHangProperty = "-Dvelx.hang=";
constexpr auto kIdleLimit = std::chrono::seconds(60);

// The value of a -D property before -jar (what follows belongs to the program in the archive).
const char* Property(int argc, char** argv, const char* AName) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-jar") break;
        if (arg.rfind(AName, 0) == 0) return argv[i] + std::char_traits<char>::length(AName);
    }
    return nullptr;
}

// The text between <Value> and </Value> of a request, as it stands.
std::string RequestValue(const std::string& body) {
    const auto start = body.find("<Value>");
    if (start == std::string::npos) return {};
    const auto end = body.find("</Value>", start);
    return end == std::string::npos ? std::string() : body.substr(start + 7, end - start - 7);
}

} // namespace

int main(int argc, char** argv) {
    const char* portValue = Property(argc, argv, kPortProperty);
    const int port = portValue ? std::atoi(portValue) : 9081;
    const char* hangValue = Property(argc, argv, kHangProperty);
    const bool hang = hangValue && std::string(hangValue) == "1";
    // Set before the listener stops, so that a hung request lets it go.
    std::atomic<bool> stopping{false};
    httplib::Server server;
    std::atomic<std::chrono::steady_clock::rep> lastRequest{
        std::chrono::steady_clock::now().time_since_epoch().count()};
    std::mutex dataDirMutex;
    std::string dataDir;

    // One request per connection: no idle connection delays the exit.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
        lastRequest = std::chrono::steady_clock::now().time_since_epoch().count();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto xml = "text/xml;charset=utf-8";
    server.Post("/services/PDService/getTaskList",
                [&](const httplib::Request&, httplib::Response& res) {
                    while (hang && !stopping)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    res.set_content("<GetTaskListResponse/>", xml);
                });
    server.Post("/services/DDService/setDataDir", [&](const httplib::Request& req,
                                                      httplib::Response& res) {
        std::lock_guard<std::mutex> lock(dataDirMutex);
        dataDir = RequestValue(req.body);
        res.set_content("<SetDataDirResponse><Value>" + dataDir + "</Value></SetDataDirResponse>",
                        xml);
    });
    server.Post("/services/DDService/getDataDir", [&](const httplib::Request&,
                                                      httplib::Response& res) {
        std::lock_guard<std::mutex> lock(dataDirMutex);
        res.set_content("<GetDataDirResponse><Value>" + dataDir + "</Value></GetDataDirResponse>",
                        xml);
    });
    server.Post(
        "/services/PDService/executeExit", [&](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
            res.set_content(
                "<ExecuteExitResponse><Value>Exit Server now!</Value></ExecuteExitResponse>", xml);
            // The listener stops; the reply in hand is still sent.
            stopping = true;
            server.stop();
        });

    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto idle =
                std::chrono::steady_clock::now().time_since_epoch().count() - lastRequest.load();
            // Repeated until the listener is gone, in case it was not listening yet.
            if (std::chrono::steady_clock::duration(idle) > kIdleLimit) {
                stopping = true;
                server.stop();
            }
        }
    });

    // The arguments as received, one a line, for tests that check how the server was started.
    for (int i = 1; i < argc; ++i)
        std::printf("argument: %s\n", argv[i]);
    std::printf("fake VELX server listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    const bool ok = server.listen("127.0.0.1", port);
    if (!ok) std::fprintf(stderr, "fake VELX server: cannot listen on port %d\n", port);
    done = true;
    watchdog.join();
    std::printf("fake VELX server stopped\n");
    return ok ? 0 : 1;
}
