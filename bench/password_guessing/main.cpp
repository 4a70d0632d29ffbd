// Password guessing under attack: one client on 127.0.0.1 sends wrong digest credentials to a protected
// endpoint as fast as the server answers, each on a new connection, for the given number of seconds (60 by
// default); every 5 s a client on 127.0.0.2 logs in with the right password. Prints the attempts sent, how
// many of them the server checked (401) or refused unchecked (429), the checked guesses per minute, and the
// other address's logins with their slowest time.

#include "common/httpserver.h"
#include "common/logging.h"
#include "support/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const char* const path = "/benchapi/v0/Secret";

HttpResponse post(std::uint16_t port, const std::string& source, const std::string& authorization)
{
    const std::string request = std::string("POST ") + path +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n" +
                                (authorization.empty() ? "" : authorization + "\r\n") + "\r\n";
    return parseHttpResponse(rawExchange(port, request, source, 5).bytes);
}

std::string countText(unsigned count)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", count);
    return text;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    applyLogLevel("ERROR");
    HttpServerSettings settings{{"admin", "s3cret", "bench", ""}, "", "", {}, false};
    HttpServer server(
        settings,
        [](const HttpRequest&, std::string* response, const HttpCompletion&) {
            *response = "ok";
            return 200;
        },
        [](const char*) { return true; });
    if (!server.start(0))
        return 1;
    const std::uint16_t port = server.boundPort();

    const std::string challenge = post(port, "127.0.0.1", "").headers["www-authenticate"];
    unsigned sent = 0, checked = 0, refused = 0, other = 0;
    unsigned logins = 0, accepted = 0;
    double slowestLogin = 0;
    const Clock::time_point start = Clock::now();
    Clock::time_point nextLogin = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        ++sent;
        const int status =
            post(port, "127.0.0.1",
                 digestAuthorization(challenge, "admin", "guess" + std::to_string(sent), "POST", path, countText(sent)))
                .status;
        checked += status == 401 ? 1 : 0;
        refused += status == 429 ? 1 : 0;
        other += status != 401 && status != 429 ? 1 : 0;
        if (Clock::now() >= nextLogin) {
            nextLogin += std::chrono::seconds(5);
            const Clock::time_point loginStart = Clock::now();
            HttpResponse asked = post(port, "127.0.0.2", "");
            const HttpResponse answered =
                post(port, "127.0.0.2",
                     digestAuthorization(asked.headers["www-authenticate"], "admin", "s3cret", "POST", path));
            slowestLogin = std::max(slowestLogin, millisecondsSince(loginStart));
            ++logins;
            accepted += answered.status == 200 ? 1 : 0;
        }
    }
    server.stop();
    std::printf(
        "attack of %d s from 127.0.0.1: %u wrong attempts sent (%.0f/s), %u checked (401), %u refused "
        "unchecked (429), %u other\n",
        seconds, sent, sent / static_cast<double>(seconds), checked, refused, other);
    std::printf("login from 127.0.0.2 during the attack: %u of %u accepted, slowest %.1f ms (challenge and answer)\n",
                accepted, logins, slowestLogin);
    std::printf(
        "guesses checked per minute under attack: %.1f (attempts sent: %.0f per minute; logins from another "
        "address accepted: %u of %u)\n",
        checked * 60.0 / seconds, sent * 60.0 / seconds, accepted, logins);
    return 0;
}
