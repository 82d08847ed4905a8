#include "HttpClient.h"

#include "platform/Clock.h"
#include "platform/TcpConnection.h"
#include "server_client/HttpAnswerReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace {

// Milliseconds an address may take to take the connection: a probe of a dead host must not
// wait for the whole request's time.
constexpr long kConnectTimeoutMs = 5000;
// Bytes asked of the connection at a time.
constexpr std::size_t kReadSize = 16384;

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
    // The host goes into the request's head: nothing in it may end a line or a field.
    if (AOut.Host.empty() || std::any_of(AOut.Host.begin(), AOut.Host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
        }))
        return false;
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

// The head of a POST to the URL, up to the value of its Content-Length.
std::string RequestHead(const TUrl& AUrl) {
    const bool ipv6 = AUrl.Host.find(':') != std::string::npos;
    return "POST " + AUrl.Path +
           " HTTP/1.1\r\nHost: " + (ipv6 ? "[" + AUrl.Host + "]" : AUrl.Host) + ":" +
           std::to_string(AUrl.Port) +
           "\r\nAccept: */*\r\nContent-Type: text/xml;charset=\"utf-8\"\r\nContent-Length: ";
}

void AppendBody(std::string& ARequest, const std::string& AUtf8Body) {
    char length[24];
    const int n = std::snprintf(length, sizeof length, "%zu\r\n\r\n", AUtf8Body.size());
    ARequest.append(length, static_cast<std::size_t>(n)).append(AUtf8Body);
}

std::string TimedOutText(long ATimeoutMs) {
    return "Operation timed out after " + std::to_string(ATimeoutMs) + " milliseconds";
}

THttpFailure FailureOf(platform::ConnectFailure AFailure) {
    switch (AFailure) {
    case platform::ConnectFailure::Refused:
        return THttpFailure::NotConnected;
    case platform::ConnectFailure::TimedOut:
        return THttpFailure::TimedOut;
    case platform::ConnectFailure::Unresolved:
        break;
    }
    return THttpFailure::Other;
}

// One request on one connection: sends what the connection takes and reads what has come,
// without waiting; the caller waits between the steps.
class TExchange {
  public:
    TExchange(platform::TcpConnection& AConnection, const std::string& ARequest,
              THttpAnswerReader& AReader)
        : FConnection(AConnection), FRequest(ARequest), FReader(AReader) {
        FReader.Reset();
    }

    // True once the whole request is sent. Throws EHttpError when the connection fails.
    bool SendMore() {
        while (FSent < FRequest.size()) {
            std::string error;
            const long sent =
                FConnection.SendSome(FRequest.data() + FSent, FRequest.size() - FSent, &error);
            if (sent < 0) throw EHttpError(error);
            if (sent == 0) return false;
            FSent += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // True once the whole answer has come, of what has come so far. Throws EHttpError when the
    // connection fails or what came is no answer.
    bool ReceiveMore() {
        for (;;) {
            std::string error;
            const long got = FConnection.ReceiveSome(FReader.Room(kReadSize), kReadSize, &error);
            if (got == platform::TcpConnection::kNothingYet) return false;
            if (Take(got, error)) return true;
        }
    }

    // The same, waiting for bytes until AUntil at the latest.
    bool ReceiveUntil(uint64_t AUntil) {
        for (;;) {
            std::string error;
            const long got =
                FConnection.Receive(FReader.Room(kReadSize), kReadSize, AUntil, &error);
            if (got == platform::TcpConnection::kNothingYet) return false;
            if (Take(got, error)) return true;
        }
    }

    THttpResponse TakeResponse() { return {FReader.Status(), FReader.TakeBody()}; }
    bool KeepAlive() const { return FReader.KeepAlive(); }

  private:
    // Hands what a receive gave to the reader: true once the answer is complete.
    bool Take(long AGot, const std::string& AError) {
        if (AGot < 0) throw EHttpError(AError);
        const THttpAnswerReader::TState state =
            AGot == 0 ? FReader.End() : FReader.Commit(static_cast<std::size_t>(AGot));
        if (state == THttpAnswerReader::TState::Failed) throw EHttpError(FReader.Error());
        return state == THttpAnswerReader::TState::Done;
    }

    platform::TcpConnection& FConnection;
    const std::string& FRequest;
    std::size_t FSent = 0;
    THttpAnswerReader& FReader;
};

// The time of one request: its deadline, and the notice a person gets when it waits long.
class TRequestClock {
  public:
    TRequestClock(long ATimeoutMs, long ANoticeAfterMs, const THttpWaitNotice& ANotice,
                  const std::string& AUrl)
        : FStart(platform::TickCountMs()), FDeadline(FStart + static_cast<uint64_t>(ATimeoutMs)),
          FTimeoutMs(ATimeoutMs), FNotice(ANotice), FUrl(AUrl) {
        if (ANoticeAfterMs > 0 && ANoticeAfterMs < ATimeoutMs && FNotice)
            FNoticeAt = FStart + static_cast<uint64_t>(ANoticeAfterMs);
    }

    // Until when the next wait may last.
    uint64_t NextWake() const { return FNoticeAt != 0 ? FNoticeAt : FDeadline; }

    // After a wait that has ended at NextWake: false once the deadline has come; the notice
    // once its time has come.
    bool GoOn() {
        const uint64_t now = platform::TickCountMs();
        if (now >= FDeadline) return false;
        if (FNoticeAt != 0 && now >= FNoticeAt) {
            FNoticeAt = 0;
            try {
                FNotice(FUrl, static_cast<long>(now - FStart), FTimeoutMs);
            } catch (...) {
                // A notice that fails must not fail the request.
            }
        }
        return true;
    }

    // Waits until the connection takes more of the request; throws EHttpError when the
    // deadline comes first or the connection cannot be waited on.
    void WaitToSend(platform::TcpConnection& AConnection) {
        for (;;) {
            switch (AConnection.Wait(true, NextWake())) {
            case platform::WaitResult::Ready:
                return;
            case platform::WaitResult::Failed:
                throw EHttpError("Send failure");
            case platform::WaitResult::TimedOut:
                if (!GoOn()) throw EHttpError(TimedOutText(FTimeoutMs), THttpFailure::TimedOut);
            }
        }
    }

    std::unique_ptr<platform::TcpConnection> Connect(const TUrl& AUrl, long APerAddressMs) {
        platform::TcpConnector connector(AUrl.Host, AUrl.Port);
        for (;;) {
            if (auto connection = connector.Step(NextWake(), APerAddressMs)) return connection;
            if (connector.Failed())
                throw EHttpError(connector.Error(), FailureOf(connector.Failure()));
            if (!GoOn()) throw EHttpError(TimedOutText(FTimeoutMs), THttpFailure::TimedOut);
        }
    }

  private:
    uint64_t FStart;
    uint64_t FDeadline;
    uint64_t FNoticeAt = 0;
    long FTimeoutMs;
    const THttpWaitNotice& FNotice;
    const std::string& FUrl;
};

// One request on a connection of its own, moved on by Poll without waiting.
class TTransportPending : public THttpPending {
  public:
    TTransportPending(const std::string& AUrl, const std::string& AUtf8Body, long ADeadlineMs) {
        TUrl url;
        if (!ParseUrl(AUrl, url)) throw EHttpError("URL using bad/illegal format or missing URL");
        FRequest = RequestHead(url);
        AppendBody(FRequest, AUtf8Body);
        FTimeoutMs = ADeadlineMs > 0 ? ADeadlineMs : 1;
        FDeadline = platform::TickCountMs() + static_cast<uint64_t>(FTimeoutMs);
        FConnector = std::make_unique<platform::TcpConnector>(url.Host, url.Port);
    }

    bool Poll() override {
        if (FDone) return true;
        try {
            if (Advance()) {
                FResponse = FExchange->TakeResponse();
                FAnswered = true;
                FDone = true;
            }
        } catch (const EHttpError& e) {
            FError = e.what();
            FDone = true;
        }
        if (!FDone && platform::TickCountMs() >= FDeadline) {
            FError = TimedOutText(FTimeoutMs);
            FDone = true;
        }
        if (FDone) {
            // Nothing more goes over the connection.
            FExchange.reset();
            FConnection.reset();
            FConnector.reset();
        }
        return FDone;
    }

  private:
    bool Advance() {
        if (!FConnection) {
            FConnection = FConnector->Step(platform::TickCountMs(), FTimeoutMs);
            if (!FConnection) {
                if (FConnector->Failed()) throw EHttpError(FConnector->Error());
                return false;
            }
            FConnector.reset();
            FExchange = std::make_unique<TExchange>(*FConnection, FRequest, FReader);
        }
        return FExchange->SendMore() && FExchange->ReceiveMore();
    }

    std::string FRequest;
    long FTimeoutMs = 1;
    uint64_t FDeadline = 0;
    bool FDone = false;
    std::unique_ptr<platform::TcpConnector> FConnector;
    std::unique_ptr<platform::TcpConnection> FConnection;
    THttpAnswerReader FReader;
    std::unique_ptr<TExchange> FExchange;
};

} // namespace

std::string HttpServerOf(const std::string& AUrl) {
    std::size_t start = AUrl.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    const std::size_t end = AUrl.find('/', start);
    std::string server = AUrl.substr(start, end == std::string::npos ? end : end - start);
    for (char& c : server)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return server;
}

// One kept-alive connection per server, with the request text it reuses from request to
// request.
struct THttpClient::THandle {
    std::unique_ptr<platform::TcpConnection> Connection;
    std::string Url; // of the last request, taken apart in Where and Head
    TUrl Where;
    std::string Head; // the request's head up to the length of the body
    std::string Request;
    THttpAnswerReader Reader;
};

THttpClient::THttpClient() : FConnectTimeoutMs(kConnectTimeoutMs) {}

THttpClient::~THttpClient() = default;

THttpClient::THandle& THttpClient::HandleFor(const std::string& AUrl) {
    std::unique_ptr<THandle>& h = FHandles[HttpServerOf(AUrl)];
    if (!h) h = std::make_unique<THandle>();
    return *h;
}

THttpResponse THttpClient::Post(const std::string& AUrl, const std::string& AUtf8Body,
                                long ATimeoutMs) {
    const long timeoutMs = ATimeoutMs > 0 ? ATimeoutMs : kDefaultTimeoutMs;
    TRequestClock clock(timeoutMs, FNoticeAfterMs, FWaitNotice, AUrl);
    THandle& h = HandleFor(AUrl);
    if (AUrl != h.Url) {
        TUrl url;
        if (!ParseUrl(AUrl, url)) throw EHttpError("URL using bad/illegal format or missing URL");
        h.Head = RequestHead(url);
        h.Where = std::move(url);
        h.Url = AUrl;
    }
    h.Request.assign(h.Head);
    AppendBody(h.Request, AUtf8Body);

    // A kept-alive connection that the server has closed meanwhile is opened anew before any
    // byte of the request goes out: the server cannot have read it. Once the request is under
    // way, whatever goes wrong is this request's failure: it is never sent twice.
    if (h.Connection && h.Connection->SeenClosed()) h.Connection.reset();
    if (!h.Connection) h.Connection = clock.Connect(h.Where, FConnectTimeoutMs);
    try {
        TExchange exchange(*h.Connection, h.Request, h.Reader);
        while (!exchange.SendMore())
            clock.WaitToSend(*h.Connection);
        while (!exchange.ReceiveUntil(clock.NextWake()))
            if (!clock.GoOn()) throw EHttpError(TimedOutText(timeoutMs), THttpFailure::TimedOut);
        if (!exchange.KeepAlive()) h.Connection.reset();
        return exchange.TakeResponse();
    } catch (...) {
        // Whatever is left of the answer on the connection must not be taken for the next one.
        h.Connection.reset();
        throw;
    }
}

std::unique_ptr<THttpPending>
THttpClient::StartPost(const std::string& AUrl, const std::string& AUtf8Body, long ADeadlineMs) {
    auto pending = std::make_unique<TTransportPending>(AUrl, AUtf8Body, ADeadlineMs);
    // The connection is set going at once; the caller's timer does the rest.
    pending->Poll();
    return pending;
}
