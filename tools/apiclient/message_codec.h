#pragma once
// Conversions between the JSON a user types or reads and the binary protobuf on the wire, with the
// endpoint's own message types.

#include <memory>
#include <optional>
#include <string>

#include "tools/apiclient/endpoint_catalog.h"

// Turns the request JSON (proto3 JSON mapping, lowerCamelCase or original field names) into the binary
// body. An endpoint that reads a request needs its JSON ({} for every field at its default); one that
// reads none accepts only no JSON or an empty object. False, with a message in `error`, on any fault.
bool encodeRequest(const ApiEndpoint& endpoint, const std::optional<std::string>& requestJson, std::string& body,
                   std::string& error);

// The endpoint's request with every field at its default, as JSON: a skeleton for the user to fill.
// Empty when the endpoint reads no request.
std::string requestTemplate(const ApiEndpoint& endpoint);

// Parses the binary answer as the endpoint's response message; null when it does not decode.
std::unique_ptr<google::protobuf::Message> decodeAnswer(const ApiEndpoint& endpoint, const std::string& body);

// JSON as the daemons print it (defaults included, enums by name, lowerCamelCase) plus a newline;
// `pretty` adds indentation.
std::string answerJson(const google::protobuf::Message& answer, bool pretty);

// The name (or number) of the answer's result when it is not one of the endpoint's success values;
// nothing when the call succeeded or the answer has no result.
std::optional<std::string> failedResult(const ApiEndpoint& endpoint, const google::protobuf::Message& answer);
