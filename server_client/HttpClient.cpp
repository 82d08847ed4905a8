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

struct THttpClient::THandle {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    THandle() {
        curl = curl_easy_init();
        if (!curl) throw EHttpError("cannot create an HTTP connection handle");
        headers = curl_slist_append(headers, "Content-Type: text/xml;charset=\"utf-8\"");
        // Never wait for "100 Continue" before the body.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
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
