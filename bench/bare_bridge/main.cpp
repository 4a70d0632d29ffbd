// The plainest HTTP-to-bus bridge: libmicrohttpd started with the daemons' flags and options, and on every request
// the project's own bus client, on the HTTP thread, making the same "uci get" as LedSettingsGet and answering its
// JSON text. No routing, no protobuf, no second thread: what a request costs here is the library's and the bus's
// share, the yardstick for deviceEndpoint's bus path.
//
//   bare_bridge --port N --ubus-socket PATH
//
// Runs until SIGINT or SIGTERM.

#include "bench/support/bare_requests.h"
#include "common/httpserver.h"
#include "common/logging.h"
#include "device/tarni/ubus.h"

#include <microhttpd.h>
#include <signal.h>
#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The parameters of LedSettingsGet's call.
const char* const ledSectionsQuery = R"({"config":"system","type":"led"})";

ubus* bus = nullptr;

MHD_Result answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char* uploadData,
                  size_t* uploadDataSize, void** connectionState)
{
    if (!requestBodyComplete(connectionState, uploadData, uploadDataSize))
        return MHD_YES;
    std::string response;
    const int status =
        bus->call("uci", "get", ledSectionsQuery, response, 2000) == 0 ? MHD_HTTP_OK : MHD_HTTP_BAD_GATEWAY;
    return queueCopiedAnswer(connection, static_cast<unsigned>(status), response);
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long port = 0;
    std::string socketPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--port")
            port = std::strtoul(argv[i + 1], nullptr, 10);
        else if (name == "--ubus-socket")
            socketPath = argv[i + 1];
    }
    if (port == 0 || port > 65535 || socketPath.empty() || argc != 5) {
        std::fprintf(stderr, "usage: bare_bridge --port N --ubus-socket PATH\n");
        return 2;
    }
    applyLogLevel("ERROR");

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ubus client(socketPath);
    bus = &client;
    std::array<unsigned char, 32> nonceSeed{};
    if (getrandom(nonceSeed.data(), nonceSeed.size(), 0) != static_cast<ssize_t>(nonceSeed.size())) {
        std::fprintf(stderr, "bare_bridge: no random seed\n");
        return 1;
    }
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD, static_cast<std::uint16_t>(port), nullptr, nullptr, &answer, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, &requestCompleted, nullptr, MHD_OPTION_DIGEST_AUTH_RANDOM, nonceSeed.size(),
        nonceSeed.data(), MHD_OPTION_NONCE_NC_SIZE, 4096u, MHD_OPTION_CONNECTION_TIMEOUT, httpConnectionTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, httpConnectionLimit, MHD_OPTION_END);
    if (daemon == nullptr) {
        std::fprintf(stderr, "bare_bridge: cannot listen on port %lu\n", port);
        return 1;
    }
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    MHD_stop_daemon(daemon);
    return 0;
}
