#include "tools/apiclient/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace {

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

// One transfer on the prepared handle; the answer replaces what `answer` held.
void perform(CURL* handle, HttpAnswer& answer)
{
    answer = HttpAnswer{};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (result != CURLE_OK) {
        answer.transportError = result == CURLE_WRITE_ERROR
                                    ? "answer larger than " + std::to_string(maximumAnswerSize) + " bytes"
                                : errorText[0] != '\0' ? errorText
                                                       : curl_easy_strerror(result);
        answer.body.clear();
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
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, post.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post.body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectAnswer);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, post.timeoutMilliseconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, std::min(post.timeoutMilliseconds, 10000L));
    // The daemons sit on the local network: never send their traffic through a proxy from the environment.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");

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
