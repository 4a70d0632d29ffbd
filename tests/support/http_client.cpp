/*
 * Runs blocking HTTP/1.1 exchanges with a server on loopback for tests. httpRequest writes a
 * request with Connection: close and a Content-Length, reads until the server closes through
 * receiveUntilClosed, and parseHttpResponse splits the bytes into status, headers and body.
 * rawExchange instead sends bytes exactly as given and reports whether the server closed the
 * connection or went silent. For digest authentication, httpRequestWithDigest sends once, takes
 * the WWW-Authenticate value of a 401, and digestAuthorization answers it using challengeParameter
 * for the fields and hexDigest over OpenSSL's EVP for MD5 or SHA-256.
 */
#include "support/http_client.h"

#include "support/raw_http_client.h"

#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>

namespace {

bool sendAll(int fd, const std::string& data)
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // send may accept only part of the data, so the loop resumes at the offset already sent;
        // MSG_NOSIGNAL turns a write to a connection the server already closed into an error
        // return instead of a SIGPIPE.
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        // On zero or an error the caller gets false with no count of what already went out.
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string lower(std::string text)
{
    // The lambda takes unsigned char so bytes above 127 reach std::tolower as non-negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string hexDigest(const EVP_MD* algorithm, const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // One-shot digest; length becomes the digest size, 16 bytes for MD5 and 32 for SHA-256, so the
    // hex text is 32 or 64 characters.
    EVP_Digest(text.data(), text.size(), digest, &length, algorithm, nullptr);
    std::string hex;
    char cell[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Three cells hold two hex digits and the terminator; a byte 0x0a becomes "0a".
        std::snprintf(cell, sizeof cell, "%02x", digest[i]);
        hex += cell;
    }
    return hex;
}

} // namespace

HttpResponse parseHttpResponse(const std::string& raw)
{
    HttpResponse response;
    const auto headerEnd = raw.find("\r\n\r\n");
    // Without the blank line that ends the headers, or without a leading "HTTP/", the result keeps
    // status 0, as when the server closed without answering.
    if (headerEnd == std::string::npos || raw.compare(0, 5, "HTTP/") != 0)
        return response;
    // The status is the number after the first space: "HTTP/1.1 401 Unauthorized" gives 401, and
    // atoi stops at the next space.
    response.status = std::atoi(raw.c_str() + raw.find(' ') + 1);
    // Header lines start after the status line and stop at the blank line.
    std::size_t lineStart = raw.find("\r\n") + 2;
    while (lineStart < headerEnd) {
        const auto lineEnd = raw.find("\r\n", lineStart);
        const std::string line = raw.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // Only leading spaces are removed: "Content-Length:  12" gives "12".
            value.erase(0, value.find_first_not_of(' '));
            // The map keeps the last value of a repeated name while headerList keeps every one, so
            // two Set-Cookie lines both stay in the list.
            response.headers[lower(line.substr(0, colon))] = value;
            response.headerList.emplace_back(lower(line.substr(0, colon)), value);
        }
        lineStart = lineEnd + 2;
    }
    // The body is everything after the blank line, not cut at Content-Length.
    response.body = raw.substr(headerEnd + 4);
    return response;
}

RawAnswer rawExchange(std::uint16_t port, const std::string& request, const std::string& source, int waitSeconds)
{
    const int fd = connectToLoopback(port, 10, source);
    if (fd < 0)
        return {};
    // Replaces the receive time-out connectToLoopback set, so a silent server ends recv with an
    // error after waitSeconds.
    timeval timeout{waitSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    RawAnswer answer;
    if (sendAll(fd, request)) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
            answer.bytes.append(buffer, static_cast<std::size_t>(n));
        // An orderly close (0) or a reset counts as closed; a receive time-out leaves errno at
        // EAGAIN or EWOULDBLOCK, so it reports false.
        answer.closedByServer = n == 0 || errno == ECONNRESET;
    }
    close(fd);
    return answer;
}

HttpResponse httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                         const std::string& body, const std::vector<std::string>& extraHeaders)
{
    const int fd = connectToLoopback(port, 10);
    if (fd < 0)
        return {};
    // Connection: close makes the server end the connection after answering, which is what lets
    // receiveUntilClosed return before its time-out.
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    for (const std::string& header : extraHeaders)
        request += header + "\r\n";
    // Content-Length is always sent, "Content-Length: 0" for an empty body; each extra header must
    // be a whole line without its CRLF.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    HttpResponse response;
    if (sendAll(fd, request))
        response = parseHttpResponse(receiveUntilClosed(fd));
    close(fd);
    return response;
}

std::string md5Hex(const std::string& text)
{
    return hexDigest(EVP_md5(), text);
}

std::string sha256Hex(const std::string& text)
{
    return hexDigest(EVP_sha256(), text);
}

std::string challengeParameter(const std::string& challenge, const std::string& name)
{
    const std::string key = name + "=";
    std::size_t position = 0;
    while ((position = challenge.find(key, position)) != std::string::npos) {
        // The name must start the text or follow a space or comma, so a search for "nonce=" skips
        // the one inside "cnonce=".
        const bool atStart = position == 0 || challenge[position - 1] == ' ' || challenge[position - 1] == ',';
        position += key.size();
        if (!atStart)
            continue;
        // A quoted value runs to the next quote; an unquoted one to the next comma or space, so
        // "algorithm=SHA-256, qop" gives "SHA-256".
        if (challenge[position] == '"')
            return challenge.substr(position + 1, challenge.find('"', position + 1) - position - 1);
        return challenge.substr(position, challenge.find_first_of(", ", position) - position);
    }
    return "";
}

std::string digestAuthorization(const std::string& challenge, const std::string& user, const std::string& password,
                                const std::string& method, const std::string& uri, const std::string& nc)
{
    const std::string realm = challengeParameter(challenge, "realm");
    const std::string nonce = challengeParameter(challenge, "nonce");
    const std::string opaque = challengeParameter(challenge, "opaque");
    const std::string algorithm = challengeParameter(challenge, "algorithm");
    // Any value other than exactly "SHA-256", including none, selects MD5.
    const auto hash = algorithm == "SHA-256" ? sha256Hex : md5Hex;
    // A fixed client nonce makes the header depend only on the arguments.
    const std::string cnonce = "0a4f113b";
    const std::string ha1 = hash(user + ":" + realm + ":" + password);
    const std::string ha2 = hash(method + ":" + uri);
    // The response digest chains the two inner hashes with nonce, count, client nonce and qop
    // "auth".
    const std::string response = hash(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
    // opaque is always sent, empty when the challenge had none; algorithm is echoed only when the
    // challenge named one.
    return "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
           uri + "\", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\", response=\"" + response + "\", opaque=\"" +
           opaque + "\"" + (algorithm.empty() ? "" : ", algorithm=" + algorithm);
}

HttpResponse httpRequestWithDigest(std::uint16_t port, const std::string& method, const std::string& path,
                                   const std::string& body, const std::string& user, const std::string& password)
{
    // The first try carries no credentials; any status but 401, including 0 for no answer, is
    // returned as it is.
    HttpResponse first = httpRequest(port, method, path, body);
    if (first.status != 401)
        return first;
    // A missing header reads as an empty challenge, so every parameter of the answer is empty.
    const std::string challenge = first.headers["www-authenticate"];
    // The retry uses the default count "00000001" and the path as the digest uri.
    return httpRequest(port, method, path, body, {digestAuthorization(challenge, user, password, method, path)});
}
