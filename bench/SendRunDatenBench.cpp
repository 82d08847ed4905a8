// Round trip of one run message: SendRunDaten with a 2 KB payload to a loopback server that
// answers 1 KB at once, against a bare libcurl POST of the same bytes on a reused connection.
// The difference is what the server client adds per step. Both must keep one connection open:
// the counter "connections" is the number of client ports the server saw in a run.
#include "server_client/StgMavoDM.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kPath = "/services/PDCallback/putMessage";

// A run payload of the usual shape, 2048 bytes.
std::string Payload() {
    std::string s;
    for (int i = 0; s.size() < 2048; ++i)
        s += std::to_string(i) + ";0;1{" + std::to_string(i % 7) + "}!";
    s.resize(2048);
    return s;
}

const std::string kReply(1024, 'R');

// Answers every run message with the fixed reply and remembers the client ports it saw.
class ReplyServer {
  public:
    ReplyServer() {
        server_.set_tcp_nodelay(true);
        // Keep the connection as long as the client does; the defaults close it every 5 requests.
        server_.set_keep_alive_max_count(1u << 30);
        server_.set_keep_alive_timeout(600);
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> lock(mutex_);
            ports_.insert(req.remote_port);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server_.Post(kPath, [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kReply, "text/xml;charset=utf-8");
        });
        port_ = server_.bind_to_any_port(kHost);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ReplyServer() {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    double connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<double>(ports_.size());
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::set<int> ports_;
};

void BM_SendRunDaten(benchmark::State& state) {
    ReplyServer server;
    const std::string payload = Payload();
    {
        TDMStgMavo client;
        for (auto _ : state) {
            std::string reply =
                client.SendRunDaten(kHost, server.port(), payload, lltInfo, lltError);
            if (reply.size() != kReply.size()) {
                state.SkipWithError("wrong reply");
                break;
            }
            benchmark::DoNotOptimize(reply);
        }
    }
    state.counters["connections"] = server.connections();
}

size_t Collect(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void BM_BareCurlPost(benchmark::State& state) {
    ReplyServer server;
    const std::string body = TDMStgMavo::RequestText("Message", "<Msg>" + Payload() + "</Msg>");
    const std::string url =
        "http://" + std::string(kHost) + ":" + std::to_string(server.port()) + kPath;
    {
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        curl_slist* raw = curl_slist_append(nullptr, "Content-Type: text/xml;charset=\"utf-8\"");
        raw = curl_slist_append(raw, "Expect:");
        std::unique_ptr<curl_slist, SlistDeleter> headers(raw);
        std::string reply;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl.get(), CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
        for (auto _ : state) {
            reply.clear();
            if (curl_easy_perform(curl.get()) != CURLE_OK || reply.size() != kReply.size()) {
                state.SkipWithError("POST failed");
                break;
            }
        }
    }
    state.counters["connections"] = server.connections();
}

// Wall time: the caller waits for the network, not the CPU. Medians of ten runs.
BENCHMARK(BM_SendRunDaten)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareCurlPost)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
