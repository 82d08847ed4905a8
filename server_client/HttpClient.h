// HTTP POST of XML texts to the VELX server. One connection handle per server is kept and
// reused, so that the connection stays open from step to step. A window that must stay
// responsive sends instead without waiting and looks in on the request from its own timer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

// The kinds of transport failure a caller may want to tell apart.
enum class THttpFailure {
    Other,        // an unusable address, a lost connection, an answer that is no HTTP
    NotConnected, // nothing took the connection
    TimedOut      // the connection or the answer did not come in time
};

// A request that has waited so long for its answer that a person should hear of it: the URL,
// the milliseconds waited so far and the request's whole time limit.
using THttpWaitNotice =
    std::function<void(const std::string& AUrl, long AWaitedMs, long ATimeoutMs)>;

// A transport failure: no connection, connection lost, time-out. The message says what happened.
class EHttpError : public std::runtime_error {
  public:
    explicit EHttpError(const std::string& AMessage, THttpFailure AFailure = THttpFailure::Other)
        : std::runtime_error(AMessage), FFailure(AFailure) {}
    THttpFailure Failure() const { return FFailure; }

  private:
    THttpFailure FFailure;
};

// The server a URL names, "host:port" with the host in lower case: the same server however its
// name is spelt ("http://Host:9081/services/..." → "host:9081").
std::string HttpServerOf(const std::string& AUrl);

struct THttpResponse {
    long Status = 0;
    std::string Body;
};

// A request under way, sent without waiting: Poll moves it on without blocking and tells whether
// it has ended. Destroying it cancels it at once. No thread is involved.
class THttpPending {
  public:
    virtual ~THttpPending() = default;
    // True once the request has ended: answered, failed, or past its deadline.
    virtual bool Poll() = 0;
    // After the end: whether an answer came, the answer, and otherwise what went wrong.
    bool Answered() const { return FAnswered; }
    const THttpResponse& Response() const { return FResponse; }
    const std::string& Error() const { return FError; }

  protected:
    bool FAnswered = false;
    THttpResponse FResponse;
    std::string FError;
};

class THttpClient {
  public:
    // Throws EHttpError when the HTTP library cannot be set up.
    THttpClient();
    virtual ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // The time limit of a request whose caller names none.
    static constexpr long kDefaultTimeoutMs = 60000;

    // Sends AUtf8Body to AUrl with the method POST and the header
    // Content-Type: text/xml;charset="utf-8" and waits for the whole answer. ATimeoutMs is the
    // one deadline of the whole request, connecting, sending and receiving included (0 or less:
    // kDefaultTimeoutMs).
    // Throws EHttpError on a transport failure or time-out; any HTTP status is an answer.
    // Virtual for a transport that answers from elsewhere (the fuzz harnesses).
    virtual THttpResponse Post(const std::string& AUrl, const std::string& AUtf8Body,
                               long ATimeoutMs = 0);
    // The same request without waiting for it: ended at the latest after ADeadlineMs
    // milliseconds (connection included). Throws EHttpError when it cannot be set up.
    virtual std::unique_ptr<THttpPending> StartPost(const std::string& AUrl,
                                                    const std::string& AUtf8Body, long ADeadlineMs);

    // The time limit for making a connection in Post (within the request's own); five seconds
    // unless set.
    void SetConnectTimeout(long AMs) { FConnectTimeoutMs = AMs; }
    // ANotice is called once per request that has waited AAfterMs milliseconds and still waits
    // (no notice when AAfterMs is 0 or less or ANotice is empty).
    void SetWaitNotice(long AAfterMs, THttpWaitNotice ANotice) {
        FNoticeAfterMs = AAfterMs;
        FWaitNotice = std::move(ANotice);
    }

  private:
    struct THandle;
    THandle& HandleFor(const std::string& AUrl);
    std::map<std::string, std::unique_ptr<THandle>> FHandles;
    long FConnectTimeoutMs;
    long FNoticeAfterMs = 0;
    THttpWaitNotice FWaitNotice;
};
