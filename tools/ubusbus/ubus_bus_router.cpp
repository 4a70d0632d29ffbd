#include "tools/ubusbus/ubus_bus_router.h"

#include <utility>

#include "device/tarni/ubuswire/blobmsg.h"

using ubuswire::Attribute;
using ubuswire::Message;
using ubuswire::MessageBuilder;
using ubuswire::MessageType;

namespace {

// Every method entry of a signature must be a well-formed, named blobmsg table.
bool signatureIsValid(const std::uint8_t* signature, std::size_t size)
{
    std::vector<ubuswire::BlobAttribute> entries;
    if (!ubuswire::splitAttributes({signature, size}, entries)) {
        return false;
    }
    for (const auto& entry : entries) {
        ubuswire::BlobmsgValue method;
        if (!ubuswire::readBlobmsg(entry, method) || method.name.empty() ||
            method.type != ubuswire::BlobmsgType::table) {
            return false;
        }
    }
    return true;
}

// Every type except DATA and STATUS counts as a request that expects a STATUS back.
bool isRequestType(std::uint8_t type)
{
    return type != static_cast<std::uint8_t>(MessageType::data) &&
           type != static_cast<std::uint8_t>(MessageType::status);
}

// The bus's own objects (events, access lists, monitor) are not served by the stand-in.
bool isSystemObject(std::uint32_t id)
{
    return id >= 1 && id <= 3;
}

} // namespace

UbusBusRouter::UbusBusRouter() : random(std::random_device{}()) {}

template <typename Map>
std::uint32_t UbusBusRouter::newId(const Map& used)
{
    // Ids are drawn uniformly from firstDynamicId upward and redrawn on a collision. The one
    // generator serves clients, objects and types, and each id is checked only against its own
    // map.
    std::uniform_int_distribution<std::uint32_t> draw(ubuswire::firstDynamicId, 0xffffffffu);
    for (;;) {
        const std::uint32_t id = draw(random);
        if (used.count(id) == 0) {
            return id;
        }
    }
}

std::uint32_t UbusBusRouter::addClient(const std::string& user, const std::string& group)
{
    const std::uint32_t id = newId(clients);
    Client& client = clients[id];
    client.user = user;
    client.group = group;
    // The HELLO carries the new id in its peer field and is queued before any other message to
    // this client.
    send(id, MessageBuilder(MessageType::hello, 0, id).finish());
    return id;
}

void UbusBusRouter::removeClient(std::uint32_t client)
{
    // The iterator moves on before dropObject erases the current entry, so the erase does not
    // break the loop.
    for (auto object = objects.begin(); object != objects.end();) {
        const auto current = object++;
        if (current->second.owner == client) {
            dropObject(current->first);
        }
    }
    clients.erase(client);
}

std::vector<std::uint8_t>* UbusBusRouter::outbox(std::uint32_t client)
{
    const auto found = clients.find(client);
    return found == clients.end() ? nullptr : &found->second.outbox;
}

bool UbusBusRouter::receive(std::uint32_t client, const std::uint8_t* data, std::size_t size)
{
    const auto found = clients.find(client);
    if (found == clients.end()) {
        return false;
    }
    // Bytes wait in the inbox until whole frames arrive. consumed marks how far complete frames
    // have been handled, and that prefix is erased once at the end rather than once per frame.
    std::vector<std::uint8_t>& inbox = found->second.inbox;
    inbox.insert(inbox.end(), data, data + size);
    std::size_t consumed = 0;
    for (;;) {
        std::size_t frameSize = 0;
        const auto state = ubuswire::checkFrame(inbox.data() + consumed, inbox.size() - consumed, frameSize);
        // An impossible length discards the whole inbox and asks the caller to disconnect. An
        // incomplete frame waits for more bytes.
        if (state == ubuswire::FrameState::invalid) {
            inbox.clear();
            return false;
        }
        if (state == ubuswire::FrameState::incomplete) {
            break;
        }
        const auto first = inbox.begin() + static_cast<std::ptrdiff_t>(consumed);
        Message message;
        // A frame of valid length that fails to parse is still handed on, so handle can answer it
        // with invalidArgument.
        const bool wellFormed =
            message.parse(std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(frameSize)));
        consumed += frameSize;
        handle(client, message, wellFormed);
        if (clients.count(client) == 0) {
            return false;
        }
    }
    inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(consumed));
    return true;
}

void UbusBusRouter::send(std::uint32_t client, std::vector<std::uint8_t> frame)
{
    const auto found = clients.find(client);
    if (found == clients.end() || frame.empty()) {
        return;
    }
    std::vector<std::uint8_t>& queue = found->second.outbox;
    // The limit counts bytes still queued. With 1 MiB already waiting, a 100-byte frame is dropped
    // whole, never split.
    if (queue.size() + frame.size() > maxQueuedBytes) {
        return; // a client that does not read loses messages rather than growing the bus
    }
    queue.insert(queue.end(), frame.begin(), frame.end());
}

void UbusBusRouter::sendStatus(std::uint32_t client, const Message& request, ubuswire::Status status)
{
    // The STATUS copies the request's seq and peer so the client can match it to its request.
    // Malformed DATA and STATUS get none, because they are answers themselves.
    send(client, MessageBuilder(MessageType::status, request.header().seq, request.header().peer)
                     .putInt32(Attribute::status, ubuswire::wireCode(status))
                     .finish());
}

void UbusBusRouter::handle(std::uint32_t client, const Message& message, bool wellFormed)
{
    if (!wellFormed) {
        if (isRequestType(message.header().type)) {
            sendStatus(client, message, ubuswire::Status::invalidArgument);
        }
        return;
    }
    switch (message.type()) {
    case MessageType::ping:
        handlePing(client, message);
        return;
    case MessageType::lookup:
        handleLookup(client, message);
        return;
    case MessageType::addObject:
        handleAddObject(client, message);
        return;
    case MessageType::removeObject:
        handleRemoveObject(client, message);
        return;
    case MessageType::invoke:
        handleInvoke(client, message);
        return;
    case MessageType::data:
    case MessageType::status:
        relayAnswer(client, message);
        return;
    case MessageType::subscribe:
    case MessageType::unsubscribe:
    case MessageType::notify:
        sendStatus(client, message, ubuswire::Status::notSupported);
        return;
    // hello, monitor and any type value outside the listed cases fall through to invalidCommand.
    case MessageType::hello:
    case MessageType::monitor:
        break;
    }
    sendStatus(client, message, ubuswire::Status::invalidCommand);
}

void UbusBusRouter::handlePing(std::uint32_t client, const Message& message)
{
    // The request body is echoed back unchanged as DATA, followed by STATUS ok.
    const auto body = message.bodyPayload();
    send(client, MessageBuilder(MessageType::data, message.header().seq, message.header().peer)
                     .setBodyPayload(body.first, body.second)
                     .finish());
    sendStatus(client, message, ubuswire::Status::ok);
}

void UbusBusRouter::sendLookupData(std::uint32_t client, const Message& request, std::uint32_t id, const Object& object)
{
    // at() relies on every listed object's type being registered. This holds because lookups skip
    // type 0 and a type is erased only together with its last object.
    const ObjectType& type = types.at(object.type);
    send(client, MessageBuilder(MessageType::data, request.header().seq, request.header().peer)
                     .putString(Attribute::objPath, object.path)
                     .putInt32(Attribute::objId, id)
                     .putInt32(Attribute::objType, object.type)
                     .putNested(Attribute::signature, type.signature)
                     .finish());
}

void UbusBusRouter::handleLookup(std::uint32_t client, const Message& message)
{
    // Without a path, every typed object is listed and the status is ok even when there are none.
    // An empty path is rejected.
    const auto path = message.string(Attribute::objPath);
    if (path && path->empty()) {
        sendStatus(client, message, ubuswire::Status::invalidArgument);
        return;
    }
    // Only a trailing '*' makes a prefix. "net*" matches "net" and "network.x", "net" matches only
    // "net", and "*" alone matches every path.
    const bool prefix = path && path->back() == '*';
    const std::string wanted = path ? std::string(prefix ? path->substr(0, path->size() - 1) : *path) : "";
    bool found = false;
    // paths is sorted bytewise, so matches come out in that order, one DATA each. Untyped objects
    // are skipped even when their path matches.
    for (const auto& [objectPath, id] : paths) {
        const bool matches =
            !path || (prefix ? objectPath.compare(0, wanted.size(), wanted) == 0 : objectPath == wanted);
        const Object& object = objects.at(id);
        if (matches && object.type != 0) {
            sendLookupData(client, message, id, object);
            found = true;
        }
    }
    sendStatus(client, message, found || !path ? ubuswire::Status::ok : ubuswire::Status::notFound);
}

std::uint32_t UbusBusRouter::typeFromSignature(const std::uint8_t* signature, std::size_t size)
{
    if (!signatureIsValid(signature, size)) {
        return 0;
    }
    // Every valid signature gets a new type id, and equal signatures are not merged; 0 means the
    // signature was invalid.
    const std::uint32_t id = newId(types);
    types[id].signature.assign(signature, signature + size);
    return id;
}

void UbusBusRouter::handleAddObject(std::uint32_t client, const Message& message)
{
    const auto path = message.string(Attribute::objPath);
    // A path is optional, since anonymous objects are allowed, but if present it must be non-empty
    // and unused.
    if (path && (path->empty() || paths.count(std::string(*path)) != 0)) {
        sendStatus(client, message, ubuswire::Status::invalidArgument);
        return;
    }
    std::uint32_t type = 0;
    bool newType = false;
    // An unknown objType, like an invalid signature, leaves the object untyped without any error.
    if (const auto existing = message.int32(Attribute::objType)) {
        type = types.count(*existing) != 0 ? *existing : 0;
    } else if (const auto signature = message.nested(Attribute::signature)) {
        type = typeFromSignature(signature->first, signature->second);
        newType = type != 0;
    }
    const std::uint32_t id = newId(objects);
    Object& object = objects[id];
    object.owner = client;
    object.type = type;
    if (type != 0) {
        // The count is raised for an existing type and for a new one alike; a new type starts at 0
        // users in typeFromSignature.
        ++types[type].users;
    }
    if (path) {
        object.path = std::string(*path);
        paths[object.path] = id;
    }
    MessageBuilder answer(MessageType::data, message.header().seq, message.header().peer);
    answer.putInt32(Attribute::objId, id);
    if (newType) {
        answer.putInt32(Attribute::objType, type);
    }
    send(client, answer.finish());
    sendStatus(client, message, ubuswire::Status::ok);
}

bool UbusBusRouter::dropObject(std::uint32_t id)
{
    const auto found = objects.find(id);
    if (found == objects.end()) {
        return false;
    }
    if (!found->second.path.empty()) {
        paths.erase(found->second.path);
    }
    const std::uint32_t type = found->second.type;
    objects.erase(found);
    // Untyped objects return false. Otherwise the type's count drops, and at 0 the type is erased.
    if (type == 0 || --types[type].users != 0) {
        return false;
    }
    types.erase(type);
    return true;
}

void UbusBusRouter::handleRemoveObject(std::uint32_t client, const Message& message)
{
    const auto id = message.int32(Attribute::objId);
    const auto found = id ? objects.find(*id) : objects.end();
    if (found == objects.end()) {
        sendStatus(client, message, ubuswire::Status::notFound);
        return;
    }
    // Only the connection that added an object may remove it.
    if (found->second.owner != client) {
        sendStatus(client, message, ubuswire::Status::permissionDenied);
        return;
    }
    // The type is read before dropObject erases the object, and objType is reported only when the
    // type went with it.
    const std::uint32_t type = found->second.type;
    const bool typeGone = dropObject(*id);
    MessageBuilder answer(MessageType::data, message.header().seq, message.header().peer);
    answer.putInt32(Attribute::objId, *id);
    if (typeGone) {
        answer.putInt32(Attribute::objType, type);
    }
    send(client, answer.finish());
    sendStatus(client, message, ubuswire::Status::ok);
}

void UbusBusRouter::handleInvoke(std::uint32_t client, const Message& message)
{
    const auto id = message.int32(Attribute::objId);
    const auto method = message.string(Attribute::method);
    // Both id and method are required. The data table is optional and is forwarded only when
    // present.
    if (!id || !method) {
        sendStatus(client, message, ubuswire::Status::invalidArgument);
        return;
    }
    if (isSystemObject(*id)) {
        sendStatus(client, message, ubuswire::Status::notSupported);
        return;
    }
    const auto found = objects.find(*id);
    if (found == objects.end()) {
        sendStatus(client, message, ubuswire::Status::notFound);
        return;
    }
    // user and group are the names found from the caller's socket credentials when it connected.
    const Client& caller = clients.at(client);
    // The forwarded INVOKE keeps the caller's seq and puts the caller's client id in peer. The
    // owner's answers must carry that peer so relayAnswer can route them back.
    MessageBuilder forward(MessageType::invoke, message.header().seq, client);
    forward.putInt32(Attribute::objId, *id)
        .putString(Attribute::method, *method)
        .putString(Attribute::user, caller.user)
        .putString(Attribute::group, caller.group);
    if (const auto data = message.nested(Attribute::data)) {
        forward.putNested(Attribute::data, data->first, data->second);
    }
    // No STATUS goes to the caller here. The owner answers, and if it never does, the caller times
    // out on its own.
    send(found->second.owner, forward.finish());
}

void UbusBusRouter::relayAnswer(std::uint32_t client, const Message& message)
{
    // Only answers about the sender's own objects, to a connected caller, are passed on.
    const auto id = message.int32(Attribute::objId);
    const auto found = id ? objects.find(*id) : objects.end();
    // A STATUS must carry a status attribute and a DATA a data attribute. Anything else is dropped
    // silently, as are answers about objects the sender does not own and answers to callers that
    // are gone.
    const Attribute required = message.type() == MessageType::status ? Attribute::status : Attribute::data;
    const std::uint32_t caller = message.header().peer;
    if (found == objects.end() || found->second.owner != client || !message.has(required) ||
        clients.count(caller) == 0) {
        return;
    }
    const auto body = message.bodyPayload();
    // The answer goes out with the object id as peer and the caller's seq unchanged.
    send(caller,
         MessageBuilder(message.type(), message.header().seq, *id).setBodyPayload(body.first, body.second).finish());
}
