/*
 * Blocking bus client. Each call starts a request on a private event loop and then runs that loop
 * until the request's completion sets a local flag. Answers are turned into JSON text by the
 * request's data sink. The loop member is declared before requests, which holds a reference to it,
 * so the loop is built first and destroyed last.
 */
#include "device/tarni/ubus.h"

#include "device/loop/event_loop.h"
#include "device/tarni/ubus_requests.h"
#include "device/tarni/ubuswire/blobmsg_json.h"

ubus::ubus(const std::string& socketPath)
    : loop(std::make_unique<EventLoop>()), requests(std::make_unique<UbusRequests>(*loop, socketPath))
{}

ubus::~ubus() = default;

void ubus::catchUp()
{
    loop->runOnce(EventLoop::Clock::now());
}

void ubus::waitFor(const bool& finished)
{
    // Each pass may block for up to an hour; the loop is left only after a completion sets
    // finished, which every request reaches at the latest by its time-out.
    while (!finished)
        loop->runOnce(EventLoop::Clock::now() + std::chrono::hours(1));
}

int ubus::call(const std::string& path, const std::string& method, const std::string& parameters, std::string& response,
               int timeoutMs)
{
    // Cleared first, so a call that receives no data returns empty text.
    response.clear();
    // Parameters that are not a JSON object leave the data empty; the call still goes ahead.
    std::vector<std::uint8_t> members;
    ubuswire::jsonTextToBlobmsg(parameters, members);
    // Picks up a connection the bus closed before sending, so the request goes out on a fresh one.
    catchUp();
    // These locals are captured by reference; they stay valid because waitFor returns only after
    // the completion has run.
    bool finished = false;
    int result = 0;
    requests->invoke(
        path, method, std::move(members), timeoutMs,
        [&response](const std::uint8_t* data, std::size_t size) {
            return ubuswire::formatBlobmsgJson(data, size, response);
        },
        [&finished, &result](ubuswire::Status status) {
            result = static_cast<int>(ubuswire::wireCode(status));
            finished = true;
        });
    waitFor(finished);
    return result;
}

int ubus::call(const std::string& path, const std::string& method, const std::string& parameters, int timeoutMs)
{
    std::string response;
    return call(path, method, parameters, response, timeoutMs);
}

// Only the object path is looked up; the method is ignored, and any status but ok counts as
// absent.
bool ubus::exists(const std::string& path, const std::string& /*method*/)
{
    catchUp();
    bool finished = false;
    bool found = false;
    requests->lookup(path, [&finished, &found](ubuswire::Status status) {
        found = status == ubuswire::Status::ok;
        finished = true;
    });
    waitFor(finished);
    return found;
}
