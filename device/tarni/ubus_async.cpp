/*
 * Non-blocking bus client on the caller's event loop. Each call hands the encoded parameters to
 * UbusRequests with a data sink and a completion. The sink stores the answer in a shared_ptr that
 * both lambdas hold, so the answer lives until the completion runs. call decodes the answer into a
 * JSON tree, while callForMembers keeps the raw blobmsg bytes after a well-formedness check. The
 * base class's default callForMembers goes the other way, re-encoding a JSON answer.
 */
#include "device/tarni/ubus_async.h"

#include "device/tarni/ubus_requests.h"
#include "device/tarni/ubuswire/blobmsg_json.h"

#include <optional>

ubusAsync::ubusAsync(EventLoop& loop, const std::string& socketPath, bool connectNow)
    : requests(std::make_unique<UbusRequests>(loop, socketPath, connectNow))
{}

void ubusAsync::connect()
{
    requests->connect();
}

ubusAsync::~ubusAsync() = default;

void ubusAsync::call(const std::string& path, const std::string& method, const Json::Value& parameters, int timeoutMs,
                     UbusAnswer done)
{
    std::vector<std::uint8_t> members;
    // Anything but an object (which no caller passes) is sent as empty data.
    ubuswire::jsonToBlobmsg(parameters, members);
    auto answer = std::make_shared<Json::Value>();
    requests->invoke(
        path, method, std::move(members), timeoutMs,
        [answer](const std::uint8_t* data, std::size_t size) {
            *answer = Json::Value(Json::objectValue);
            return ubuswire::blobmsgToJson(data, size, *answer);
        },
        [answer, done = std::move(done)](ubuswire::Status status) {
            // Handed on by reference: the answer is read where it lies, never copied.
            static const Json::Value noAnswer;
            // On any status but ok a static null value is passed, even when data arrived, so
            // callers see null as UbusAnswer promises.
            const Json::Value& result =
                status == ubuswire::Status::ok ? static_cast<const Json::Value&>(*answer) : noAnswer;
            done(status, result);
        });
}

void ubusAsync::callForMembers(const std::string& path, const std::string& method, const Json::Value& parameters,
                               int timeoutMs, UbusMembersAnswer done)
{
    std::vector<std::uint8_t> members;
    ubuswire::jsonToBlobmsg(parameters, members);
    // The last DATA answer's members, once one came.
    auto answer = std::make_shared<std::optional<std::vector<std::uint8_t>>>();
    requests->invoke(
        path, method, std::move(members), timeoutMs,
        [answer](const std::uint8_t* data, std::size_t size) {
            // A malformed answer is refused without touching an answer stored earlier; the call
            // then ends with parseError.
            if (!ubuswire::blobmsgWellFormed(data, size))
                return false;
            answer->emplace(data, data + size);
            return true;
        },
        [answer, done = std::move(done)](ubuswire::Status status) {
            // The pointer refers to storage held by this lambda, so it stays valid only while done
            // runs.
            done(status, status == ubuswire::Status::ok && answer->has_value() ? &**answer : nullptr);
        });
}

void ubusAsyncInterface::callForMembers(const std::string& path, const std::string& method,
                                        const Json::Value& parameters, int timeoutMs, UbusMembersAnswer done)
{
    call(path, method, parameters, timeoutMs,
         [done = std::move(done)](ubuswire::Status status, const Json::Value& answer) {
             std::vector<std::uint8_t> members;
             // A failed call or a null answer gives no members. If the JSON cannot be written back
             // to blobmsg, the result is parseError.
             if (status != ubuswire::Status::ok || answer.isNull())
                 done(status, nullptr);
             else if (!ubuswire::jsonToBlobmsg(answer, members))
                 done(ubuswire::Status::parseError, nullptr);
             else
                 done(status, &members);
         });
}

void ubusAsync::exists(const std::string& path, std::function<void(bool)> done)
{
    // Timeouts, connection failures and unknown paths all yield false.
    requests->lookup(path, [done = std::move(done)](ubuswire::Status status) { done(status == ubuswire::Status::ok); });
}

void ubusAsync::shutdown()
{
    requests->shutdown();
}

bool ubusAsync::connected() const
{
    return requests->connected();
}
