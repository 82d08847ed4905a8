#include "HttpClient.h"

#include "platform/Clock.h"
#include "platform/TcpConnection.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string_view>

#include <mutex>

namespace {

// Seconds to wait for a connection: a probe of a dead host must not hang.
constexpr long kConnectTimeoutS = 5;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t Collect(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

// "http://host:port/..." → "host:port"
std::string ServerKey(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find('/', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

namespace {

// The options every request shares: the header, POST, no proxy, the connect time-out.
curl_slist* SetCommonOptions(CURL* ACurl, char* AErrorBuffer) {
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: text/xml;charset=\"utf-8\"");
    // Never wait for "100 Continue" before the body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(ACurl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(ACurl, CURLOPT_POST, 1L);
    curl_easy_setopt(ACurl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(ACurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(ACurl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(ACurl, CURLOPT_ERRORBUFFER, AErrorBuffer);
    curl_easy_setopt(ACurl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(ACurl, CURLOPT_PROXY, "");
    return headers;
}

// One request on a multi handle of its own, moved on by Poll.
class TCurlPending : public THttpPending {
  public:
    TCurlPending(const std::string& AUrl, const std::string& AUtf8Body, long ADeadlineMs)
        : FBody(AUtf8Body) {
        FMulti = curl_multi_init();
        FCurl = curl_easy_init();
        if (!FMulti || !FCurl) {
            Release();
            throw EHttpError("cannot create an HTTP connection handle");
        }
        FHeaders = SetCommonOptions(FCurl, FErrorBuffer);
        const long deadline = ADeadlineMs > 0 ? ADeadlineMs : 1;
        curl_easy_setopt(FCurl, CURLOPT_CONNECTTIMEOUT_MS, deadline);
        curl_easy_setopt(FCurl, CURLOPT_TIMEOUT_MS, deadline);
        curl_easy_setopt(FCurl, CURLOPT_URL, AUrl.c_str());
        curl_easy_setopt(FCurl, CURLOPT_POSTFIELDS, FBody.data());
        curl_easy_setopt(FCurl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FBody.size()));
        curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, &FResponse.Body);
        if (curl_multi_add_handle(FMulti, FCurl) != CURLM_OK) {
            Release();
            throw EHttpError("cannot start an HTTP request");
        }
        FAdded = true;
    }
    ~TCurlPending() override { Release(); }
    TCurlPending(const TCurlPending&) = delete;
    TCurlPending& operator=(const TCurlPending&) = delete;

    bool Poll() override {
        if (FDone) return true;
        int running = 0;
        const CURLMcode mc = curl_multi_perform(FMulti, &running);
        if (mc != CURLM_OK) {
            FError = curl_multi_strerror(mc);
            FDone = true;
            return true;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(FMulti, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            FDone = true;
            const CURLcode rc = message->data.result;
            if (rc == CURLE_OK) {
                FAnswered = true;
                curl_easy_getinfo(FCurl, CURLINFO_RESPONSE_CODE, &FResponse.Status);
            } else {
                FResponse = {};
                FError = FErrorBuffer[0] ? std::string(FErrorBuffer) : curl_easy_strerror(rc);
            }
        }
        return FDone;
    }

  private:
    void Release() {
        if (FMulti && FCurl && FAdded) curl_multi_remove_handle(FMulti, FCurl);
        if (FCurl) curl_easy_cleanup(FCurl);
        if (FMulti) curl_multi_cleanup(FMulti);
        curl_slist_free_all(FHeaders);
        FCurl = nullptr;
        FMulti = nullptr;
        FHeaders = nullptr;
    }

    std::string FBody;
    CURLM* FMulti = nullptr;
    CURL* FCurl = nullptr;
    curl_slist* FHeaders = nullptr;
    bool FAdded = false;
    bool FDone = false;
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
};

} // namespace

namespace {

// "http://host:port/path" taken apart; false for anything else.
struct TUrl {
    std::string Host;
    uint16_t Port = 80;
    std::string Path;
};

bool ParseUrl(const std::string& AUrl, TUrl& AOut) {
    constexpr std::string_view kScheme = "http://";
    if (AUrl.size() < kScheme.size() ||
        !std::equal(kScheme.begin(), kScheme.end(), AUrl.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(b)) == a;
        }))
        return false;
    const std::size_t start = kScheme.size();
    const std::size_t slash = AUrl.find('/', start);
    const std::string authority =
        AUrl.substr(start, slash == std::string::npos ? slash : slash - start);
    AOut.Path = slash == std::string::npos ? "/" : AUrl.substr(slash);
    std::string port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        AOut.Host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            port = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        AOut.Host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    if (AOut.Host.empty()) return false;
    if (!port.empty()) {
        unsigned long value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535) return false;
        }
        AOut.Port = static_cast<uint16_t>(value);
    }
    return true;
}

// HTTP's names are ASCII: no locale needed to compare them.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The head of an answer: status, how the body is framed, whether the connection stays.
struct THead {
    long Status = 0;
    bool Chunked = false;
    long long Length = -1; // -1: up to the end of the connection (unless chunked)
    bool KeepAlive = true;
};

// Parses the head in AText (up to and without the empty line); false when it is no HTTP answer.
bool ParseHead(std::string_view AText, THead& AHead) {
    const std::size_t lineEnd = AText.find("\r\n");
    const std::string_view status = AText.substr(0, lineEnd);
    if (status.size() < 12 || status.substr(0, 5) != "HTTP/") return false;
    const bool http10 = status.substr(5, 3) == "1.0";
    AHead = {};
    AHead.KeepAlive = !http10;
    const std::size_t space = status.find(' ');
    if (space == std::string_view::npos || space + 4 > status.size()) return false;
    for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (status[i] < '0' || status[i] > '9') return false;
        AHead.Status = AHead.Status * 10 + (status[i] - '0');
    }
    std::size_t pos = lineEnd == std::string_view::npos ? AText.size() : lineEnd + 2;
    while (pos < AText.size()) {
        std::size_t end = AText.find("\r\n", pos);
        if (end == std::string_view::npos) end = AText.size();
        const std::string_view line = AText.substr(pos, end - pos);
        pos = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (EqualsNoCase(name, "Content-Length")) {
            long long length = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return false;
                length = length * 10 + (c - '0');
            }
            AHead.Length = length;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            AHead.Chunked =
                value.size() >= 7 && EqualsNoCase(value.substr(value.size() - 7), "chunked");
        } else if (EqualsNoCase(name, "Connection")) {
            if (EqualsNoCase(value, "close")) AHead.KeepAlive = false;
            if (EqualsNoCase(value, "keep-alive")) AHead.KeepAlive = true;
        }
    }
    if (AHead.Chunked) AHead.Length = -1;
    // Without a length the body ends with the connection.
    if (!AHead.Chunked && AHead.Length < 0) AHead.KeepAlive = false;
    return true;
}

} // namespace

// One kept-alive connection per server, with the buffers it reuses from request to request.
struct THttpClient::THandle {
    std::unique_ptr<platform::TcpConnection> Connection;
    std::string Url; // of the last request, taken apart in Where and Head
    TUrl Where;
    std::string Head; // the request's head up to the length of the body
    std::string Request;
    std::string In;
};

THttpClient::THttpClient() : FConnectTimeoutMs(kConnectTimeoutS * 1000L) {
    GlobalInit();
}

THttpClient::~THttpClient() = default;

THttpClient::THandle& THttpClient::HandleFor(const std::string& AUrl) {
    std::unique_ptr<THandle>& h = FHandles[ServerKey(AUrl)];
    if (!h) h = std::make_unique<THandle>();
    return *h;
}

namespace {

// Reads one answer from the connection into AResponse. False with the reason in AError; then
// *ANothing tells whether not a single byte came (the server may have closed a kept-alive
// connection before the request reached it).
bool ReadAnswer(platform::TcpConnection& AConnection, std::string& AIn, uint64_t ADeadline,
                long ATimeoutMs, THttpResponse& AResponse, bool& AKeepAlive, std::string& AError,
                bool& ANothing, uint64_t ANoticeAt, const std::function<void()>& ANotice) {
    AIn.clear();
    ANothing = true;
    bool first = true;
    // Receives more bytes at the end of AIn; false at the end of the connection or on failure.
    bool closed = false;
    auto more = [&]() -> bool {
        long wait = ATimeoutMs;
        if (!first) {
            const uint64_t now = platform::TickCountMs();
            if (now >= ADeadline) {
                AError =
                    "Operation timed out after " + std::to_string(ATimeoutMs) + " milliseconds";
                return false;
            }
            wait = static_cast<long>(ADeadline - now);
        }
        first = false;
        const std::size_t had = AIn.size();
        AIn.resize(had + 16384);
        bool timedOut = false;
        long got;
        for (;;) {
            const uint64_t now = platform::TickCountMs();
            const bool notice =
                ANotice && ANoticeAt > now && ANoticeAt < now + static_cast<uint64_t>(wait);
            const long slice = notice ? static_cast<long>(ANoticeAt - now) : wait;
            got = AConnection.Receive(AIn.data() + had, 16384, slice, &AError, &timedOut);
            if (!(notice && timedOut)) break;
            ANotice();
            ANoticeAt = 0;
            wait -= slice;
        }
        AIn.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
        if (timedOut)
            AError = "Operation timed out after " + std::to_string(ATimeoutMs) + " milliseconds";
        if (got == 0) {
            closed = true;
            AError = ANothing ? "Empty reply from server"
                              : "Connection closed before the whole "
                                "answer came";
        }
        if (got > 0) ANothing = false;
        return got > 0;
    };

    THead head;
    std::size_t bodyStart = 0;
    for (;;) {
        const std::size_t end = AIn.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (!more()) return false;
            continue;
        }
        if (!ParseHead(std::string_view(AIn).substr(0, end), head)) {
            AError = "Unsupported or invalid answer from server";
            return false;
        }
        if (head.Status >= 100 && head.Status < 200) {
            AIn.erase(0, end + 4); // an interim answer: the real one follows
            continue;
        }
        bodyStart = end + 4;
        break;
    }
    AResponse.Status = head.Status;
    AKeepAlive = head.KeepAlive;
    std::string& body = AResponse.Body;
    if (head.Length >= 0) {
        const std::size_t want = bodyStart + static_cast<std::size_t>(head.Length);
        while (AIn.size() < want)
            if (!more()) return false;
        body.assign(AIn, bodyStart, static_cast<std::size_t>(head.Length));
        return true;
    }
    if (!head.Chunked) {
        while (more()) {
        }
        if (!closed) return false;
        body.assign(AIn, bodyStart);
        return true;
    }
    // Chunked: size line, data, line end; a chunk of size 0 and the trailer end the body.
    std::size_t pos = bodyStart;
    for (;;) {
        std::size_t lineEnd;
        while ((lineEnd = AIn.find("\r\n", pos)) == std::string::npos)
            if (!more()) return false;
        unsigned long long size = 0;
        std::size_t i = pos;
        for (; i < lineEnd && std::isxdigit(static_cast<unsigned char>(AIn[i])); ++i)
            size =
                size * 16 + static_cast<unsigned long long>(
                                std::isdigit(static_cast<unsigned char>(AIn[i]))
                                    ? AIn[i] - '0'
                                    : std::tolower(static_cast<unsigned char>(AIn[i])) - 'a' + 10);
        if (i == pos) {
            AError = "Invalid chunk in the answer from server";
            return false;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            // The trailer: header lines up to an empty one.
            for (;;) {
                while ((lineEnd = AIn.find("\r\n", pos)) == std::string::npos)
                    if (!more()) return false;
                const bool empty = lineEnd == pos;
                pos = lineEnd + 2;
                if (empty) return true;
            }
        }
        while (AIn.size() < pos + size + 2)
            if (!more()) return false;
        body.append(AIn, pos, static_cast<std::size_t>(size));
        pos += static_cast<std::size_t>(size) + 2;
    }
}

} // namespace

THttpResponse THttpClient::Post(const std::string& AUrl, const std::string& AUtf8Body,
                                long ATimeoutMs) {
    THandle& h = HandleFor(AUrl);
    if (AUrl != h.Url) {
        TUrl url;
        if (!ParseUrl(AUrl, url)) throw EHttpError("URL using bad/illegal format or missing URL");
        const bool ipv6 = url.Host.find(':') != std::string::npos;
        h.Head = "POST " + url.Path +
                 " HTTP/1.1\r\nHost: " + (ipv6 ? "[" + url.Host + "]" : url.Host) + ":" +
                 std::to_string(url.Port) +
                 "\r\nAccept: */*\r\nContent-Type: text/xml;charset=\"utf-8\"\r\n"
                 "Content-Length: ";
        h.Where = std::move(url);
        h.Url = AUrl;
    }
    const TUrl& url = h.Where;
    const long timeoutMs = ATimeoutMs > 0 ? ATimeoutMs : kDefaultTimeoutMs;
    const uint64_t started = platform::TickCountMs();
    const uint64_t deadline = started + static_cast<uint64_t>(timeoutMs);
    const uint64_t noticeAt =
        FNoticeAfterMs > 0 && FWaitNotice ? started + static_cast<uint64_t>(FNoticeAfterMs) : 0;
    const std::function<void()> notice = [&] {
        FWaitNotice(AUrl, static_cast<long>(platform::TickCountMs() - started), timeoutMs);
    };

    std::string& request = h.Request;
    request.assign(h.Head);
    char length[24];
    const int n = std::snprintf(length, sizeof length, "%zu\r\n\r\n", AUtf8Body.size());
    request.append(length, static_cast<std::size_t>(n)).append(AUtf8Body);

    // A kept-alive connection the server has closed in the meantime is opened anew, once.
    for (int attempt = 0;; ++attempt) {
        const bool reused = h.Connection != nullptr;
        std::string error;
        if (!h.Connection) {
            const uint64_t now = platform::TickCountMs();
            const long left = now < deadline ? static_cast<long>(deadline - now) : 1;
            platform::ConnectFailure failure = platform::ConnectFailure::Refused;
            h.Connection = platform::TcpConnection::Connect(
                url.Host, url.Port, std::min(left, FConnectTimeoutMs), &error, &failure);
            if (!h.Connection)
                throw EHttpError(
                    error, failure == platform::ConnectFailure::Refused ? THttpFailure::NotConnected
                           : failure == platform::ConnectFailure::TimedOut ? THttpFailure::TimedOut
                                                                           : THttpFailure::Other);
        }
        bool nothing = true;
        bool keepAlive = false;
        THttpResponse response;
        if (h.Connection->Send(request.data(), request.size(), timeoutMs, &error) &&
            ReadAnswer(*h.Connection, h.In, deadline, timeoutMs, response, keepAlive, error,
                       nothing, noticeAt, notice)) {
            if (!keepAlive) h.Connection.reset();
            return response;
        }
        h.Connection.reset();
        const bool late =
            platform::TickCountMs() >= deadline || error.rfind("Operation timed out", 0) == 0;
        if (!reused || !nothing || late || attempt > 0)
            throw EHttpError(error, late ? THttpFailure::TimedOut : THttpFailure::Other);
    }
}

std::unique_ptr<THttpPending>
THttpClient::StartPost(const std::string& AUrl, const std::string& AUtf8Body, long ADeadlineMs) {
    auto pending = std::make_unique<TCurlPending>(AUrl, AUtf8Body, ADeadlineMs);
    // The connection is set going at once; the caller's timer does the rest.
    pending->Poll();
    return pending;
}
