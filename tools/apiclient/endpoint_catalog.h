#pragma once
// Every endpoint of both daemons with the messages it reads and writes, and the result values that
// count as success.

#include <cstdint>
#include <string>
#include <vector>

namespace google::protobuf {
class Message;
}

struct ApiEndpoint {
    const char* api;  // "plcnetapi" or "deviceapi"
    const char* name; // endpoint name as in the URL
    // Request message read from the body; null when the endpoint ignores the body.
    const google::protobuf::Message* request;
    const google::protobuf::Message* response;
    // Names of the response's `result` values that mean the call did what was asked; empty when the
    // response has no `result` field (then any decodable answer is a success).
    std::vector<std::string> successResults;
};

const std::vector<ApiEndpoint>& apiEndpoints();

// Null when the API has no endpoint of that name (names are case-sensitive, as in the URL).
const ApiEndpoint* findEndpoint(const std::string& api, const std::string& name);

bool isKnownApi(const std::string& api);

// The daemon's default HTTP port for an API (0 for an unknown API).
std::uint16_t defaultPort(const std::string& api);

// The program that serves an API ("plcnetEndpoint", "deviceEndpoint").
std::string serverProgram(const std::string& api);
