#include "tools/apiclient/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

constexpr const char reasonHeader[] = "x-failure-reason:";

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl's global set-up is not thread-safe: do it once, before the first handle.
void initialiseCurlOnce()
{
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

size_t collectAnswer(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<std::string*>(target);
    const size_t length = size * count;
    if (body->size() + length > maximumAnswerSize)
        return 0; // makes libcurl stop with a write error
    body->append(data, length);
    return length;
}

bool startsWithNoCase(const char* data, std::size_t length, const char* prefix)
{
    const std::size_t prefixLength = std::strlen(prefix);
    if (length < prefixLength)
        return false;
    for (std::size_t i = 0; i < prefixLength; ++i) {
        const char c = data[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i])
            return false;
    }
    return true;
}

// libcurl hands over one header line at a time, including the status lines of every answer it reads.
size_t collectHeader(char* data, size_t size, size_t count, void* target)
{
    auto* reason = static_cast<std::string*>(target);
    const size_t length = size * count;
    if (startsWithNoCase(data, length, "http/"))
        reason->clear(); // a new answer (after a 401 challenge): only its own reason counts
    else if (startsWithNoCase(data, length, reasonHeader)) {
        std::string value(data + std::strlen(reasonHeader), length - std::strlen(reasonHeader));
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        *reason = value.substr(0, maximumReasonSize);
    }
    return length;
}

// What the progress callback needs: the caller's hook and when the request began (before any digest retry).
struct ProgressState {
    const TransferProgress* progress;
    std::chrono::steady_clock::time_point start;
};

int reportProgress(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* state = static_cast<const ProgressState*>(target);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - state->start;
    return (*state->progress)(elapsed.count()) ? 0 : 1; // non-zero makes libcurl stop the transfer
}

// One transfer on the prepared handle; the answer replaces what `answer` held.
void perform(CURL* handle, HttpAnswer& answer)
{
    answer = HttpAnswer{};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer.failureReason);
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (result != CURLE_OK) {
        answer.stopped = result == CURLE_ABORTED_BY_CALLBACK;
        answer.emptyReply = result == CURLE_GOT_NOTHING;
        answer.certificateRejected = result == CURLE_PEER_FAILED_VERIFICATION;
        answer.transportError = result == CURLE_WRITE_ERROR
                                    ? "answer larger than " + std::to_string(maximumAnswerSize) + " bytes"
                                : answer.stopped       ? "stopped"
                                : errorText[0] != '\0' ? errorText
                                                       : curl_easy_strerror(result);
        answer.body.clear();
        answer.failureReason.clear();
        return;
    }
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
}

} // namespace

HttpAnswer postRequest(const HttpPost& post)
{
    initialiseCurlOnce();
    HttpAnswer answer;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        answer.transportError = "cannot set up an HTTP transfer";
        return answer;
    }
    // The daemons ignore the content type; "Expect:" stops libcurl from waiting for 100-continue.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/x-protobuf"));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, post.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectAnswer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, post.timeoutMilliseconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, std::min(post.timeoutMilliseconds, 10000L));
    // The daemons sit on the local network: never send their traffic through a proxy from the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    if (!post.tls.caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, post.tls.caFile.c_str());
    if (post.tls.insecure) {
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    ProgressState progress{&post.progress, std::chrono::steady_clock::now()};
    if (post.progress) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, reportProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &progress);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    // libcurl's digest negotiation first posts an empty body and expects a challenge. An unprotected
    // endpoint would act on that empty request (every field at its default), so the request goes out
    // whole and unauthenticated first; only a 401 challenge makes libcurl negotiate, and its empty
    // probe then meets the challenge again instead of a handler.
    perform(handle, answer);
    if (answer.status == 401 && post.credentials) {
        curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_DIGEST));
        curl_easy_setopt(handle, CURLOPT_USERNAME, post.credentials->user.c_str());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, post.credentials->password.c_str());
        perform(handle, answer);
    }
    return answer;
}
