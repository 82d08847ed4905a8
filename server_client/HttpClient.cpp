#include "HttpClient.h"

#include <curl/curl.h>

#include <mutex>

namespace {

// Seconds to wait for a connection: a probe of a dead host must not hang.
constexpr long kConnectTimeoutS = 5;
// Seconds to wait for a whole answer where the caller names no limit.
constexpr long kReceiveTimeoutS = 600;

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

struct THttpClient::THandle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    THandle() {
        curl = curl_easy_init();
        if (!curl) throw EHttpError("cannot create an HTTP connection handle");
        headers = SetCommonOptions(curl, error);
    }
    ~THandle() {
        curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
    }
};

THttpClient::THttpClient() {
    GlobalInit();
}

THttpClient::~THttpClient() = default;

THttpClient::THandle& THttpClient::HandleFor(const std::string& AUrl) {
    std::unique_ptr<THandle>& h = FHandles[ServerKey(AUrl)];
    if (!h) h = std::make_unique<THandle>();
    return *h;
}

THttpResponse THttpClient::Post(const std::string& AUrl, const std::string& AUtf8Body,
                                long ATimeoutMs) {
    THandle& h = HandleFor(AUrl);
    THttpResponse response;
    h.error[0] = '\0';
    curl_easy_setopt(h.curl, CURLOPT_TIMEOUT_MS,
                     ATimeoutMs > 0 ? ATimeoutMs : kReceiveTimeoutS * 1000L);
    curl_easy_setopt(h.curl, CURLOPT_URL, AUrl.c_str());
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, AUtf8Body.data());
    curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(AUtf8Body.size()));
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, &response.Body);
    CURLcode rc = curl_easy_perform(h.curl);
    if (rc != CURLE_OK)
        throw EHttpError(h.error[0] ? std::string(h.error) : std::string(curl_easy_strerror(rc)));
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &response.Status);
    return response;
}

std::unique_ptr<THttpPending>
THttpClient::StartPost(const std::string& AUrl, const std::string& AUtf8Body, long ADeadlineMs) {
    auto pending = std::make_unique<TCurlPending>(AUrl, AUtf8Body, ADeadlineMs);
    // The connection is set going at once; the caller's timer does the rest.
    pending->Poll();
    return pending;
}
