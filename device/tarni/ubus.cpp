#include "device/tarni/ubus.h"

#include <cerrno>
#include <system_error>

#include "common/logging.h"
#include "device/tarni/ubuswire/blobmsg_json.h"
#include "device/tarni/ubuswire/mask_secrets.h"
#include "device/tarni/ubuswire/ubus_connection.h"
#include "device/tarni/ubuswire/ubus_message.h"

using ubuswire::Attribute;
using ubuswire::Connection;
using ubuswire::Message;
using ubuswire::MessageBuilder;
using ubuswire::MessageType;

namespace {

// Messages read at most when looking for late answers before a new request.
constexpr int maxStaleMessages = 1024;

int effectiveTimeout(int timeoutMs) { return timeoutMs > 0 ? timeoutMs : ubus::defaultTimeoutMs; }

// Takes one DATA answer of a call: its members become the response, formatted as JSON text.
int receive_call_result_data(const Message& answer, std::string& response) {
    const auto members = answer.nested(Attribute::data);
    if (!members) {
        LOG_ERROR({"event", "Receiving ubus answer"});
        return ubuswire::statusOk;
    }
    return ubuswire::formatBlobmsgJson(members->first, members->second, response) ? ubuswire::statusOk
                                                                                    : ubuswire::statusParseError;
}

} // namespace

ubus::ubus(const std::string& path) : socketPath(path) {
    std::string error;
    if (!connectBus(error)) {
        LOG_ERROR({"event", "Connecting to ubus"}, {"socket", socketPath}, {"error", error});
    }
}

ubus::~ubus() = default;

bool ubus::connectBus(std::string& error) {
    int code = 0;
    connection = Connection::open(socketPath, defaultTimeoutMs, code);
    if (!connection && code == ENOENT && socketPath == defaultUbusSocketPath) {
        connection = Connection::open(legacyUbusSocketPath, defaultTimeoutMs, code);
    }
    if (!connection) {
        error = code != 0 ? std::generic_category().message(code) : "no greeting from the bus";
    }
    return connection != nullptr;
}

void ubus::dropConnection() { connection.reset(); }

bool ubus::ensureConnected() {
    if (connection) {
        // Answers that came after their call gave up are read and dropped here; a bus that went away
        // shows up as a closed connection, which is then replaced.
        Message stale;
        bool wellFormed = false;
        for (int count = 0; count < maxStaleMessages; ++count) {
            const auto result = connection->receive(stale, wellFormed, ubuswire::Clock::now());
            if (result == Connection::Result::timeout) {
                break;
            }
            if (result != Connection::Result::message) {
                dropConnection();
                break;
            }
        }
    }
    if (connection) {
        return true;
    }
    std::string error;
    if (!connectBus(error)) {
        LOG_ERROR({"event", "Connecting to ubus"}, {"socket", socketPath}, {"error", error});
        return false;
    }
    LOG_INFO({"event", "Reconnected to ubus"}, {"socket", socketPath});
    return true;
}

std::uint16_t ubus::nextSeq() { return ++seq; }

int ubus::exchange(const std::vector<std::uint8_t>& request, std::uint16_t requestSeq, std::uint32_t peer,
                   int timeoutMs, const std::function<int(const Message&)>& onData) {
    if (!connection) {
        return ubuswire::statusConnectionFailed;
    }
    if (request.empty()) {
        return ubuswire::statusInvalidArgument; // beyond the message size limit
    }
    const auto deadline = ubuswire::deadlineAfter(effectiveTimeout(timeoutMs));
    const auto sent = connection->send(request, deadline);
    if (sent != Connection::Result::message) {
        if (!connection->usable()) {
            dropConnection();
            return ubuswire::statusConnectionFailed;
        }
        return ubuswire::statusTimeout;
    }
    for (;;) {
        Message answer;
        bool wellFormed = false;
        switch (connection->receive(answer, wellFormed, deadline)) {
        case Connection::Result::timeout:
            return ubuswire::statusTimeout;
        case Connection::Result::closed:
            dropConnection();
            return ubuswire::statusConnectionFailed;
        case Connection::Result::badFrame:
            dropConnection();
            return ubuswire::statusParseError;
        case Connection::Result::message:
            break;
        }
        if (answer.header().seq != requestSeq || answer.header().peer != peer) {
            continue; // a late answer to an earlier request
        }
        if (!wellFormed) {
            return ubuswire::statusParseError;
        }
        if (answer.type() == MessageType::data) {
            const int dataStatus = onData(answer);
            if (dataStatus != ubuswire::statusOk) {
                return dataStatus;
            }
        } else if (answer.type() == MessageType::status) {
            const auto status = answer.int32(Attribute::status);
            return status ? static_cast<int>(*status) : ubuswire::statusParseError;
        }
    }
}

int ubus::lookupId(const std::string& path, std::uint32_t& objectId) {
    if (!ensureConnected()) {
        return ubuswire::statusConnectionFailed;
    }
    const std::uint16_t requestSeq = nextSeq();
    const auto request = MessageBuilder(MessageType::lookup, requestSeq, 0).putString(Attribute::objPath, path).finish();
    bool found = false;
    const int status = exchange(request, requestSeq, 0, defaultTimeoutMs, [&](const Message& data) {
        if (const auto id = data.int32(Attribute::objId)) {
            objectId = *id;
            found = true;
        }
        return ubuswire::statusOk;
    });
    // A look-up may succeed without naming any object (one the caller may not see): not found.
    if (status == ubuswire::statusOk && !found) {
        return ubuswire::statusNotFound;
    }
    return status;
}

int ubus::invoke(std::uint32_t objectId, const std::string& method, std::string& response, int timeoutMs) {
    const std::uint16_t requestSeq = nextSeq();
    const auto request = MessageBuilder(MessageType::invoke, requestSeq, objectId)
                             .putInt32(Attribute::objId, objectId)
                             .putString(Attribute::method, method)
                             .putNested(Attribute::data, requestData)
                             .finish();
    return exchange(request, requestSeq, objectId, timeoutMs,
                    [&](const Message& answer) { return receive_call_result_data(answer, response); });
}

int ubus::call(const std::string& path, const std::string& method, const std::string& parameters,
               std::string& response, int timeoutMs) {
    response.clear();
    // Parameters that are not a JSON object leave the data empty; the call still goes ahead.
    ubuswire::jsonTextToBlobmsg(parameters, requestData);
    std::uint32_t objectId = 0;
    int status = lookupId(path, objectId);
    if (status != ubuswire::statusOk) {
        LOG_ERROR({"event", "Ubus looking up id"}, {"path", path}, {"status", status});
        return status;
    }
    const std::string loggedParameters = ubuswire::maskSecrets(parameters);
    LOG_DEBUG({"event", "Ubus call"}, {"path", path}, {"method", method}, {"parameter", loggedParameters});
    status = invoke(objectId, method, response, timeoutMs);
    if (status == ubuswire::statusOk) {
        LOG_DEBUG({"event", "Ubus call"}, {"path", path}, {"method", method},
                  {"response", ubuswire::maskSecrets(response)});
        return status;
    }
    LOG_ERROR({"event", "Ubus invoke"}, {"path", path}, {"method", method}, {"parameter", loggedParameters},
              {"status", status});
    return status;
}

int ubus::call(const std::string& path, const std::string& method, const std::string& parameters, int timeoutMs) {
    std::string response;
    return call(path, method, parameters, response, timeoutMs);
}

bool ubus::exists(const std::string& path, const std::string& /*method*/) {
    std::uint32_t objectId = 0;
    return lookupId(path, objectId) == ubuswire::statusOk;
}
