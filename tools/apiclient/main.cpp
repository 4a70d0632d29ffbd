#include "tools/apiclient/api_client.h"

#include <google/protobuf/stubs/common.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// The first Ctrl-C asks for a clean stop (the call ends, --watch ends); the handler then resets itself, so a second
// one ends the program at once as usual.
void catchInterrupt()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void pauseUnlessStopped(unsigned seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (stopRequested == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string localTimeOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &parts);
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    catchInterrupt();
    ClientSurroundings surroundings;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before any other thread exists
    surroundings.passwordFromEnvironment = std::getenv("PLC_API_PASSWORD");
    surroundings.progress = isatty(STDERR_FILENO) ? &std::cerr : nullptr;
    surroundings.stopRequested = [] { return stopRequested != 0; };
    surroundings.pause = pauseUnlessStopped;
    surroundings.timeOfDay = localTimeOfDay;
    return runApiClient(argc, argv, std::cin, std::cout, std::cerr, surroundings);
}
