#pragma once
// The one set of JSON print options of both APIs: compact, defaults printed, enums by name, lowerCamelCase.
// Made once and shared, so that no conversion builds its own.

#include <google/protobuf/util/json_util.h>

const google::protobuf::util::JsonPrintOptions& jsonPrintOptions();
