// HTTP POST of XML texts to the VELX server. One connection handle per server is kept and
// reused, so that the connection stays open from step to step. A window that must stay
// responsive sends instead without waiting and looks in on the request from its own timer.
#pragma once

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

// A transport failure: no connection, connection lost, time-out. The message says what happened.
class EHttpError : public std::runtime_error {
  public:
    explicit EHttpError(const std::string& AMessage, THttpFailure AFailure = THttpFailure::Other)
        : std::runtime_error(AMessage), FFailure(AFailure) {}
    THttpFailure Failure() const { return FFailure; }

  private:
    THttpFailure FFailure;
};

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

    // Sends AUtf8Body to AUrl with the method POST and the header
    // Content-Type: text/xml;charset="utf-8" and waits for the whole answer, at most
    // ATimeoutMs milliseconds (0 or less: the transport's own limit of ten minutes).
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

  private:
    struct THandle;
    THandle& HandleFor(const std::string& AUrl);
    std::map<std::string, std::unique_ptr<THandle>> FHandles;
    long FConnectTimeoutMs;
};
