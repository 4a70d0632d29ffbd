// The smallest server that answers like the daemons do: libmicrohttpd started with the same flags
// and options as their HTTP front (one internal polling thread with suspend and resume allowed, a
// completion callback, a nonce seed and nonce table, the connection time-out and limit), collecting each request body in a per-request state and answering every
// request with the same status and body bytes, copied into a fresh response as the daemons do.
// What it costs per request is the library's share; the rest of a daemon's time is its own.
//
//   bare_mhd --port N [--status 200] [--body TEXT | --body-file PATH]
//
// Runs until SIGINT or SIGTERM.

#include "bench/support/bare_requests.h"
#include "common/httpserver.h"

#include <microhttpd.h>
#include <signal.h>
#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace {

struct Options {
    unsigned port = 0;
    unsigned status = MHD_HTTP_OK;
    std::string body;
};

const Options* answerOptions = nullptr;

unsigned parseNumber(const std::string& text, unsigned limit, const char* what)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value > limit)
        throw std::runtime_error(std::string("bad ") + what + ": " + text);
    return static_cast<unsigned>(value);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    bool portGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value for " + name);
        const std::string value = argv[++i];
        if (name == "--port") {
            options.port = parseNumber(value, 65535, "port");
            portGiven = true;
        } else if (name == "--status")
            options.status = parseNumber(value, 999, "status");
        else if (name == "--body")
            options.body = value;
        else if (name == "--body-file")
            options.body = readFile(value);
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (!portGiven)
        throw std::runtime_error("--port is required");
    return options;
}

MHD_Result answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char* uploadData,
                  size_t* uploadDataSize, void** connectionState)
{
    if (!requestBodyComplete(connectionState, uploadData, uploadDataSize))
        return MHD_YES;
    return queueCopiedAnswer(connection, answerOptions->status, answerOptions->body);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bare_mhd: %s\nusage: bare_mhd --port N [--status 200] [--body TEXT | --body-file PATH]\n",
                     error.what());
        return 2;
    }
    answerOptions = &options;

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::array<unsigned char, 32> nonceSeed{};
    if (getrandom(nonceSeed.data(), nonceSeed.size(), 0) != static_cast<ssize_t>(nonceSeed.size())) {
        std::fprintf(stderr, "bare_mhd: no random seed\n");
        return 1;
    }
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME, static_cast<std::uint16_t>(options.port), nullptr,
        nullptr, &answer, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &requestCompleted, nullptr,
        MHD_OPTION_DIGEST_AUTH_RANDOM, nonceSeed.size(), nonceSeed.data(), MHD_OPTION_NONCE_NC_SIZE, 4096u,
        MHD_OPTION_CONNECTION_TIMEOUT, httpConnectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, httpConnectionLimit,
        MHD_OPTION_END);
    if (daemon == nullptr) {
        std::fprintf(stderr, "bare_mhd: cannot listen on port %u\n", options.port);
        return 1;
    }
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    MHD_stop_daemon(daemon);
    return 0;
}
