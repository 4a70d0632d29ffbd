/*
 * Builds the JSON print options once, on first use, in a function-local static whose
 * initialisation C++ runs only once even across threads, and returns that same object on every
 * call.
 */
#include "common/protoglue/json_print_options.h"

const google::protobuf::util::JsonPrintOptions& jsonPrintOptions()
{
    static const google::protobuf::util::JsonPrintOptions options = [] {
        google::protobuf::util::JsonPrintOptions made;
        made.add_whitespace = false;
        made.always_print_primitive_fields = true;
        made.always_print_enums_as_ints = false;
        made.preserve_proto_field_names = false;
        return made;
    }();
    return options;
}
