#include "plcnet/protoglue/overview_json.h"

#include "common/protoglue/common_protoglue.h"
#include "common/protoglue/json_print_options.h"

namespace {

using google::protobuf::RepeatedPtrField;

// Appends `"name":[...]` with the text of every element; a conversion error leaves what was produced.
template <typename Element>
void appendArray(const char* name, const RepeatedPtrField<Element>& elements, std::string& text)
{
    text += '"';
    text += name;
    text += "\":[";
    std::string piece;
    for (int index = 0; index < elements.size(); ++index) {
        if (index > 0)
            text += ',';
        piece.clear();
        (void)google::protobuf::util::MessageToJsonString(elements.Get(index), &piece, jsonPrintOptions());
        text += piece;
    }
    text += ']';
}

} // namespace

void overviewJson(const plcnet::api::GetNetworkOverview& overview, std::string& text)
{
    // Without a network the message is empty: its text is a few bytes.
    if (!overview.has_network()) {
        serializeMessage(overview, text, true);
        return;
    }
    const auto& network = overview.network();
    text.clear();
    text += "{\"network\":{";
    appendArray("devices", network.devices(), text);
    text += ',';
    appendArray("dataRates", network.data_rates(), text);
    text += "}}\n";
}
