#include "device/tarni/ubuswire/mask_secrets.h"

#include <json/value.h>
#include <json/writer.h>

#include "device/tarni/ubuswire/blobmsg_json.h"

namespace ubuswire {
namespace {

constexpr const char* secretMemberName = "key";

void maskMembers(Json::Value& value)
{
    if (value.isObject()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (member.name() == secretMemberName) {
                *member = maskedSecret;
            } else {
                maskMembers(*member);
            }
        }
    } else if (value.isArray()) {
        for (Json::Value& element : value) {
            maskMembers(element);
        }
    }
}

} // namespace

std::string maskSecrets(const std::string& jsonText)
{
    if (jsonText.find(secretMemberName) == std::string::npos) {
        return jsonText;
    }
    // Rewritten from the parsed value even when nothing was masked, so that text after the first
    // value (which the parser ignores) never reaches the log.
    Json::Value value;
    if (!parseJsonLeniently(jsonText, value)) {
        return maskedSecret;
    }
    maskMembers(value);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

} // namespace ubuswire
