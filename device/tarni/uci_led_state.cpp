#include "device/tarni/uci_led_state.h"

#include "device/tarni/ubuswire/blob.h"
#include "device/tarni/ubuswire/blobmsg.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

using ubuswire::BlobmsgType;
using ubuswire::BlobmsgValue;

namespace {

// Hands every member of the table to visit in the order they stand; false when a member is malformed or unnamed.
template <typename Visit>
bool forEachMember(ByteView table, Visit visit)
{
    ubuswire::BlobCursor cursor(table);
    ubuswire::BlobAttribute attribute;
    while (cursor.next(attribute)) {
        BlobmsgValue member;
        if (!ubuswire::readBlobmsg(attribute, member) || member.name.empty())
            return false;
        visit(member);
    }
    return !cursor.malformed();
}

// The members of a table in the order of their names, the last of equal names kept; nullopt if any is malformed.
std::optional<std::vector<BlobmsgValue>> membersByName(ByteView table)
{
    std::vector<BlobmsgValue> members;
    if (!forEachMember(table, [&members](const BlobmsgValue& member) { members.push_back(member); }))
        return std::nullopt;
    const auto byName = [](const BlobmsgValue& first, const BlobmsgValue& second) { return first.name < second.name; };
    std::stable_sort(members.begin(), members.end(), byName);
    std::size_t kept = 0;
    for (std::size_t index = 0; index < members.size(); ++index) {
        if (index + 1 == members.size() || members[index + 1].name != members[index].name)
            members[kept++] = members[index];
    }
    members.resize(kept);
    return members;
}

// The last member of that name, if any; nullopt for malformed members.
std::optional<std::optional<BlobmsgValue>> lastMember(ByteView table, std::string_view name)
{
    std::optional<BlobmsgValue> found;
    const auto keepNamed = [&found, name](const BlobmsgValue& member) {
        if (member.name == name)
            found = member;
    };
    if (!forEachMember(table, keepNamed))
        return std::nullopt;
    return found;
}

bool isContainer(const BlobmsgValue& value)
{
    return value.type == BlobmsgType::table || value.type == BlobmsgType::array;
}

// True when the value reads as the text "0": the text itself, or an integer 0. Booleans read as "true" or "false",
// doubles always with a decimal point and null as "".
bool readsAsZero(const BlobmsgValue& value)
{
    switch (value.type) {
    case BlobmsgType::string:
        return ubuswire::blobmsgString(value) == "0";
    case BlobmsgType::int16:
    case BlobmsgType::int32:
    case BlobmsgType::int64:
        return std::all_of(value.value.data(), value.value.data() + value.value.size(),
                           [](std::uint8_t byte) { return byte == 0; });
    default:
        return false;
    }
}

} // namespace

bool readLedState(const std::uint8_t* members, std::size_t size, bool& ledOn)
{
    const auto values = lastMember({members, size}, "values");
    if (!values)
        return false;
    ledOn = false;
    if (!*values || (*values)->type == BlobmsgType::unspec)
        return true;
    if ((*values)->type != BlobmsgType::table)
        return false;
    const auto sections = membersByName((*values)->value);
    if (!sections)
        return false;
    for (const BlobmsgValue& section : *sections) {
        if (section.type != BlobmsgType::table)
            return false;
    }
    for (const BlobmsgValue& section : *sections) {
        const auto disabled = lastMember(section.value, "disabled");
        if (!disabled || (*disabled && isContainer(**disabled)))
            return false;
        if (!*disabled || readsAsZero(**disabled)) {
            ledOn = true;
            break;
        }
    }
    return true;
}
