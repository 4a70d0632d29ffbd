/*
 * Converts between user-typed JSON and an endpoint's binary protobuf bodies. Each call gets a
 * fresh message of the right type through New() on the endpoint's request or response prototype.
 * encodeRequest builds the wire body before a call. decodeAnswer, answerJson and failedResult then
 * turn the reply into printable JSON and a pass or fail verdict. requestTemplate reuses answerJson
 * on the request prototype to build the skeleton quoted in error messages.
 */
#include "tools/apiclient/message_codec.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>

namespace pb = google::protobuf;

namespace {

std::string statusText(const pb::util::Status& status)
{
    return std::string(status.message());
}

// The JSON is parsed as google.protobuf.Empty, so only an object with no fields passes. The body
// stays empty either way.
bool encodeNoRequest(const ApiEndpoint& endpoint, const std::optional<std::string>& requestJson, std::string& error)
{
    if (!requestJson)
        return true;
    pb::Empty empty;
    if (pb::util::JsonStringToMessage(*requestJson, &empty).ok())
        return true;
    error = std::string(endpoint.name) + " reads no request: leave the request JSON out (or give {})";
    return false;
}

} // namespace

bool encodeRequest(const ApiEndpoint& endpoint, const std::optional<std::string>& requestJson, std::string& body,
                   std::string& error)
{
    // Cleared first, so every false return and every request-less endpoint leaves the caller an
    // empty body.
    body.clear();
    if (endpoint.request == nullptr)
        return encodeNoRequest(endpoint, requestJson, error);
    if (!requestJson) {
        // An empty body would be acted on with every field at its default: make the user say so.
        error = std::string(endpoint.name) + " needs a request: give its JSON, for example '" +
                requestTemplate(endpoint) + "' ({} for every field at its default)";
        return false;
    }
    // A fresh message of the endpoint's request type, owned here, for the JSON parser to fill.
    std::unique_ptr<pb::Message> request(endpoint.request->New());
    const pb::util::Status status = pb::util::JsonStringToMessage(*requestJson, request.get());
    if (!status.ok()) {
        error = "request JSON is not a valid " + endpoint.request->GetDescriptor()->full_name() + ": " +
                statusText(status) + " (expected fields: " + requestTemplate(endpoint) + ")";
        return false;
    }
    if (!request->SerializeToString(&body)) {
        error = "request cannot be encoded as " + endpoint.request->GetDescriptor()->full_name();
        return false;
    }
    return true;
}

std::string requestTemplate(const ApiEndpoint& endpoint)
{
    if (endpoint.request == nullptr)
        return {};
    // answerJson in compact mode prints every primitive field and ends with a newline. Removing
    // that newline lets the template sit inside a one-line error message.
    std::string text = answerJson(*endpoint.request, false);
    text.pop_back();
    return text;
}

std::unique_ptr<pb::Message> decodeAnswer(const ApiEndpoint& endpoint, const std::string& body)
{
    // endpoint.response is used without a null check, unlike endpoint.request, so every endpoint
    // passed here must have one.
    std::unique_ptr<pb::Message> answer(endpoint.response->New());
    if (!answer->ParseFromString(body))
        return nullptr;
    return answer;
}

std::string answerJson(const pb::Message& answer, bool pretty)
{
    pb::util::JsonPrintOptions options;
    options.add_whitespace = pretty;
    options.always_print_primitive_fields = true;
    options.always_print_enums_as_ints = false;
    options.preserve_proto_field_names = false;
    std::string text;
    (void)pb::util::MessageToJsonString(answer, &text, options);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

std::optional<std::string> failedResult(const ApiEndpoint& endpoint, const pb::Message& answer)
{
    // The verdict is read by reflection. Only a top-level enum field named "result" counts, so an
    // answer without one is treated as a success.
    const pb::FieldDescriptor* field = answer.GetDescriptor()->FindFieldByName("result");
    if (field == nullptr || field->type() != pb::FieldDescriptor::TYPE_ENUM)
        return std::nullopt;
    const int number = answer.GetReflection()->GetEnumValue(answer, field);
    const pb::EnumValueDescriptor* value = field->enum_type()->FindValueByNumber(number);
    // An enum number with no declared value is reported as its digits, e.g. "7". It can only match
    // a success value written the same way.
    const std::string name = value ? value->name() : std::to_string(number);
    const auto& success = endpoint.successResults;
    if (std::find(success.begin(), success.end(), name) != success.end())
        return std::nullopt;
    return name;
}
