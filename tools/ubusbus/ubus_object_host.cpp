/*
 * Hosts ubus objects on one bus connection. addObject and removeObject send ADD_OBJECT and
 * REMOVE_OBJECT through Impl::request, which blocks until the bus's STATUS arrives; serve and
 * serveOnce receive INVOKE calls. A call that arrives while request is waiting is kept in
 * pendingCalls and handled at the start of the next serveOnce. handleInvoke turns the call's
 * blobmsg data into JSON, reply picks a raw or JSON handler, and answer sends DATA and STATUS back
 * addressed to the caller's peer id. objects holds only what the bus acknowledged, keyed by the
 * bus's object id.
 */
#include "tools/ubusbus/ubus_object_host.h"

#include <deque>
#include <exception>

#include "device/tarni/ubuswire/blob.h"
#include "device/tarni/ubuswire/blobmsg_json.h"
#include "device/tarni/ubuswire/ubus_connection.h"
#include "device/tarni/ubuswire/ubus_message.h"

using ubuswire::Attribute;
using ubuswire::Connection;
using ubuswire::Message;
using ubuswire::MessageBuilder;
using ubuswire::MessageType;
using ubuswire::Status;

namespace {

// The host passes on whatever status number its handlers return; its own answers are the protocol's codes.
constexpr int code(Status status)
{
    return static_cast<int>(ubuswire::wireCode(status));
}

// Serving waits in slices of this length so that stop() is noticed.
constexpr int serveSliceMs = 100;
// Messages handled at most in one serveOnce after the first one arrived.
constexpr int maxMessagesPerServe = 256;

// One empty argument table per method: the host does not declare argument types.
std::vector<std::uint8_t> signatureOf(const std::map<std::string, UbusMethod>& methods)
{
    // Only the JSON methods given to addObject are declared; raw methods added later are not in
    // the signature.
    std::vector<std::uint8_t> signature;
    ubuswire::BlobWriter writer(signature);
    for (const auto& method : methods) {
        writer.closeBlobmsg(writer.openBlobmsg(static_cast<std::uint8_t>(ubuswire::BlobmsgType::table), method.first));
    }
    return signature;
}

} // namespace

struct UbusObjectHost::Impl {
    struct HostedObject {
        std::string path;
        std::map<std::string, UbusMethod> methods;
        std::map<std::string, UbusRawMethod> rawMethods;
    };

    // Sends a request of the host's own and waits for its STATUS; DATA answers go to onData.
    int request(MessageBuilder& builder, std::uint16_t requestSeq, int timeoutMs,
                const std::function<void(const Message&)>& onData);
    void handleInvoke(const Message& call);
    void answer(const Message& call, std::uint32_t objectId, int status, const std::vector<std::uint8_t>* data);
    void reply(const Message& call, std::uint32_t objectId, const HostedObject& object, const std::string& method,
               const Json::Value& arguments);
    std::uint32_t idOf(const std::string& path) const;

    std::unique_ptr<Connection> connection;
    std::map<std::uint32_t, HostedObject> objects;
    std::deque<Message> pendingCalls; // calls that arrived while the host waited for an answer of its own
    std::uint16_t seq = 0;
};

// A linear search. It returns 0 when no hosted object has that path, and callers treat 0 as
// absent.
std::uint32_t UbusObjectHost::Impl::idOf(const std::string& path) const
{
    for (const auto& [id, object] : objects) {
        if (object.path == path) {
            return id;
        }
    }
    return 0;
}

int UbusObjectHost::Impl::request(MessageBuilder& builder, std::uint16_t requestSeq, int timeoutMs,
                                  const std::function<void(const Message&)>& onData)
{
    const auto frame = builder.finish();
    if (!connection || frame.empty()) {
        return code(Status::invalidArgument);
    }
    // One deadline covers the send and every receive, so timeoutMs bounds the whole exchange.
    const auto deadline = ubuswire::deadlineAfter(timeoutMs);
    if (connection->send(frame, deadline) != Connection::Result::message) {
        return code(Status::connectionFailed);
    }
    for (;;) {
        Message message;
        bool wellFormed = false;
        const auto result = connection->receive(message, wellFormed, deadline);
        if (result == Connection::Result::timeout) {
            return code(Status::timeout);
        }
        if (result != Connection::Result::message) {
            return code(Status::connectionFailed);
        }
        if (!wellFormed) {
            continue;
        }
        // Calls for this host's objects can arrive before the answer, so they are queued rather
        // than dropped.
        if (message.type() == MessageType::invoke) {
            pendingCalls.push_back(std::move(message));
            continue;
        }
        // The bus answers with the request's seq and peer 0; anything else, such as relayed
        // traffic, is skipped.
        if (message.header().seq != requestSeq || message.header().peer != 0) {
            continue;
        }
        // A matching DATA may come more than once. Each one goes to onData until the STATUS ends
        // the wait.
        if (message.type() == MessageType::data) {
            onData(message);
        } else if (message.type() == MessageType::status) {
            const auto status = message.int32(Attribute::status);
            // A STATUS without a status attribute counts as parseError.
            return status ? static_cast<int>(*status) : code(Status::parseError);
        }
    }
}

void UbusObjectHost::Impl::answer(const Message& call, std::uint32_t objectId, int status,
                                  const std::vector<std::uint8_t>* data)
{
    // The DATA and the STATUS share a 2-second deadline, and the results of send are not checked.
    const auto deadline = ubuswire::deadlineAfter(2000);
    const std::uint16_t callSeq = call.header().seq;
    const std::uint32_t caller = call.header().peer;
    if (data != nullptr) {
        const auto frame = MessageBuilder(MessageType::data, callSeq, caller)
                               .putInt32(Attribute::objId, objectId)
                               .putNested(Attribute::data, *data)
                               .finish();
        if (frame.empty()) {
            status = code(Status::unknownError); // beyond the message size limit
        } else {
            connection->send(frame, deadline);
        }
    }
    // The STATUS carries objId because the bus relays only answers that name an object the sender
    // owns.
    connection->send(MessageBuilder(MessageType::status, callSeq, caller)
                         .putInt32(Attribute::status, static_cast<std::uint32_t>(status))
                         .putInt32(Attribute::objId, objectId)
                         .finish(),
                     deadline);
}

void UbusObjectHost::Impl::reply(const Message& call, std::uint32_t objectId, const HostedObject& object,
                                 const std::string& method, const Json::Value& arguments)
{
    // A raw method takes precedence over a JSON method of the same name. Its string is sent
    // unchanged as the bytes of the data table.
    const auto raw = object.rawMethods.find(method);
    if (raw != object.rawMethods.end()) {
        const std::string payload = raw->second(arguments);
        const std::vector<std::uint8_t> data(payload.begin(), payload.end());
        answer(call, objectId, code(Status::ok), &data);
        return;
    }
    const auto handler = object.methods.find(method);
    if (handler == object.methods.end()) {
        answer(call, objectId, code(Status::methodNotFound), nullptr);
        return;
    }
    UbusReply result;
    try {
        // A handler that throws is answered with unknownError, and its exception does not leave
        // serve.
        result = handler->second(arguments);
    } catch (const std::exception&) {
        answer(call, objectId, code(Status::unknownError), nullptr);
        return;
    }
    // ubusHostNoAnswer sends nothing, so the caller waits until it times out.
    if (result.first == ubusHostNoAnswer) {
        return;
    }
    if (!result.second) {
        answer(call, objectId, result.first, nullptr);
        return;
    }
    // A value other than an object goes out as one member without a name.
    Json::Value members = *result.second;
    // For example, a result of 5 becomes the table {"": 5}.
    if (!members.isObject()) {
        members = Json::Value(Json::objectValue);
        members[""] = *result.second;
    }
    std::vector<std::uint8_t> data;
    // A value that cannot be converted to blobmsg is answered with unknownError and no data.
    if (!ubuswire::jsonToBlobmsg(members, data)) {
        answer(call, objectId, code(Status::unknownError), nullptr);
        return;
    }
    answer(call, objectId, result.first, &data);
}

void UbusObjectHost::Impl::handleInvoke(const Message& call)
{
    const auto objectId = call.int32(Attribute::objId);
    const auto found = objectId ? objects.find(*objectId) : objects.end();
    if (found == objects.end()) {
        return; // the bus would drop an answer about an object that is not ours
    }
    const auto method = call.string(Attribute::method);
    const auto data = call.nested(Attribute::data);
    Json::Value arguments;
    // A call without a method, without data, or with data that does not convert is answered with
    // invalidArgument.
    if (!method || !data || !ubuswire::blobmsgToJson(data->first, data->second, arguments)) {
        answer(call, *objectId, code(Status::invalidArgument), nullptr);
        return;
    }
    // The handler may add or remove objects; work on a copy of this one.
    const HostedObject object = found->second;
    reply(call, *objectId, object, std::string(*method), arguments);
}

UbusObjectHost::UbusObjectHost() : impl(std::make_unique<Impl>()) {}

UbusObjectHost::~UbusObjectHost() = default;

bool UbusObjectHost::connect(const std::string& socketPath, int timeoutMs)
{
    // Reconnecting drops the local record of objects and queued calls; the bus removes a closed
    // connection's objects itself.
    disconnect();
    stopRequested = false;
    int error = 0;
    // The error code from open is not passed on.
    impl->connection = Connection::open(socketPath, timeoutMs, error);
    return impl->connection != nullptr;
}

bool UbusObjectHost::isConnected() const
{
    return impl->connection && impl->connection->usable();
}

void UbusObjectHost::disconnect()
{
    impl->connection.reset();
    impl->objects.clear();
    impl->pendingCalls.clear();
}

bool UbusObjectHost::addObject(const std::string& path, std::map<std::string, UbusMethod> methods, int timeoutMs)
{
    // A path that is already hosted is refused before any message is sent.
    if (!isConnected() || impl->idOf(path) != 0) {
        return false;
    }
    // Each request takes the next seq, and request matches answers against it.
    const std::uint16_t requestSeq = ++impl->seq;
    MessageBuilder builder(MessageType::addObject, requestSeq, 0);
    builder.putString(Attribute::objPath, path).putNested(Attribute::signature, signatureOf(methods));
    std::uint32_t objectId = 0;
    const int status = impl->request(builder, requestSeq, timeoutMs,
                                     [&](const Message& data) { objectId = data.int32(Attribute::objId).value_or(0); });
    // Success needs both STATUS ok and an object id from the DATA answer.
    if (status != code(Status::ok) || objectId == 0) {
        return false;
    }
    impl->objects[objectId] = Impl::HostedObject{path, std::move(methods), {}};
    return true;
}

// Changes only the local table, sends no bus message, and works only for a path that was already
// added.
bool UbusObjectHost::addRawMethod(const std::string& path, const std::string& method, UbusRawMethod handler)
{
    const std::uint32_t id = impl->idOf(path);
    if (id == 0) {
        return false;
    }
    impl->objects[id].rawMethods[method] = std::move(handler);
    return true;
}

bool UbusObjectHost::removeObject(const std::string& path, int timeoutMs)
{
    const std::uint32_t id = impl->idOf(path);
    if (id == 0 || !isConnected()) {
        return false;
    }
    const std::uint16_t requestSeq = ++impl->seq;
    MessageBuilder builder(MessageType::removeObject, requestSeq, 0);
    builder.putInt32(Attribute::objId, id);
    const int status = impl->request(builder, requestSeq, timeoutMs, [](const Message&) {});
    // If the bus refuses, the object stays in the local table.
    if (status != code(Status::ok)) {
        return false;
    }
    impl->objects.erase(id);
    return true;
}

std::uint32_t UbusObjectHost::objectId(const std::string& path) const
{
    return impl->idOf(path);
}

bool UbusObjectHost::serveOnce(int timeoutMs)
{
    // Calls queued by request are answered first, even before the connection check.
    while (!impl->pendingCalls.empty()) {
        const Message call = std::move(impl->pendingCalls.front());
        impl->pendingCalls.pop_front();
        impl->handleInvoke(call);
    }
    if (!isConnected()) {
        return false;
    }
    auto deadline = ubuswire::deadlineAfter(timeoutMs);
    for (int count = 0; count < maxMessagesPerServe && isConnected(); ++count) {
        Message message;
        bool wellFormed = false;
        // The first receive waits up to timeoutMs. After that the deadline is now, so at most 256
        // messages that have already arrived are handled.
        const auto result = impl->connection->receive(message, wellFormed, deadline);
        if (result == Connection::Result::timeout) {
            return true;
        }
        // A closed or failed connection is dropped, which ends serve.
        if (result != Connection::Result::message) {
            impl->connection.reset();
            return false;
        }
        // Anything other than a well-formed INVOKE is ignored here.
        if (wellFormed && message.type() == MessageType::invoke) {
            impl->handleInvoke(message);
        }
        deadline = ubuswire::Clock::now(); // after the first message, only what has already arrived
    }
    return isConnected();
}

void UbusObjectHost::serve()
{
    // stopRequested is checked only between slices, so stop() takes effect once the current
    // serveOnce returns.
    while (!stopRequested && serveOnce(serveSliceMs)) {
    }
}

void UbusObjectHost::stop()
{
    stopRequested = true;
}
