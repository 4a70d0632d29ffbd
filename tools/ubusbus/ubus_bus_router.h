#pragma once
// The message routing of the stand-in bus daemon, without any socket: clients are numbered
// connections that hand in the bytes they sent and take out the bytes to send to them.
//
// Served: HELLO on connect, PING, LOOKUP (all, exact, prefix with a trailing '*'), ADD_OBJECT,
// REMOVE_OBJECT, INVOKE forwarding to the owner of the object, relaying of the owner's DATA and
// STATUS answers, removal of a connection's objects when it goes. Subscriptions, notifications,
// events, ACLs and monitoring are not served (STATUS 8, not supported). The bus keeps no record of
// pending calls and has no time-outs: callers time out on their own.

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "device/tarni/ubuswire/ubus_message.h"

class UbusBusRouter {
public:
    UbusBusRouter();

    // Registers a connection and queues its HELLO; returns its client id.
    std::uint32_t addClient(const std::string& user, const std::string& group);
    // Forgets a connection and removes its objects.
    void removeClient(std::uint32_t client);
    // Takes bytes a client sent and handles every whole message in them. False when the client sent
    // a message of an impossible length and must be disconnected.
    bool receive(std::uint32_t client, const std::uint8_t* data, std::size_t size);
    // The bytes waiting to be sent to a client (may be consumed from the front by the caller).
    std::vector<std::uint8_t>* outbox(std::uint32_t client);

    // A client's queue beyond this many bytes drops further messages to it.
    static constexpr std::size_t maxQueuedBytes = 1024 * 1024;

private:
    struct Client {
        std::string user;
        std::string group;
        std::vector<std::uint8_t> inbox;
        std::vector<std::uint8_t> outbox;
    };
    struct Object {
        std::string path; // empty: anonymous
        std::uint32_t owner = 0;
        std::uint32_t type = 0; // 0: without a type, never listed
    };
    struct ObjectType {
        std::vector<std::uint8_t> signature; // named blobmsg tables, one per method
        std::size_t users = 0;
    };

    void handle(std::uint32_t client, const ubuswire::Message& message, bool wellFormed);
    void handlePing(std::uint32_t client, const ubuswire::Message& message);
    void handleLookup(std::uint32_t client, const ubuswire::Message& message);
    void handleAddObject(std::uint32_t client, const ubuswire::Message& message);
    void handleRemoveObject(std::uint32_t client, const ubuswire::Message& message);
    void handleInvoke(std::uint32_t client, const ubuswire::Message& message);
    void relayAnswer(std::uint32_t client, const ubuswire::Message& message);

    void sendStatus(std::uint32_t client, const ubuswire::Message& request, ubuswire::Status status);
    void send(std::uint32_t client, std::vector<std::uint8_t> frame);
    void sendLookupData(std::uint32_t client, const ubuswire::Message& request, std::uint32_t id, const Object& object);
    template <typename Map>
    std::uint32_t newId(const Map& used);
    std::uint32_t typeFromSignature(const std::uint8_t* signature, std::size_t size);
    // Removes an object; true when its type lost its last user.
    bool dropObject(std::uint32_t id);

    std::map<std::uint32_t, Client> clients;
    std::map<std::uint32_t, Object> objects;
    std::map<std::string, std::uint32_t> paths; // sorted bytewise, as lookups list them
    std::map<std::uint32_t, ObjectType> types;
    std::mt19937 random;
};
