/*
 * Turns scenario JSON text into a Scenario and rejects anything unplayable with a ScenarioError
 * whose message begins with the path of the offending key. parseScenario reads the text in strict
 * mode, then walks the tree top-down through parseSegment, parseAdapter and the smaller parsers.
 * Every value is read through Node, which couples a JSON value with its path and checks type and
 * range. A set of seen MACs spans all segments, so a MAC may appear only once in the whole
 * scenario. Network keys are set only after all of a segment's adapters are parsed, because any
 * one adapter of a network may give its password.
 */
#include "tools/plcsim/scenario.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace plcsim {

namespace {

constexpr std::size_t maxTextField = 64; // name fields of the parameter block
constexpr std::size_t maxFirmwareText = 200;
constexpr std::size_t maxAdaptersPerSegment = 256;
constexpr std::size_t maxSegments = 16;
// 24 hours, i.e. 86,400,000 ms, which fits in 32 bits.
constexpr std::uint32_t maxMilliseconds = 24u * 3600u * 1000u;
constexpr std::size_t minPasswordLength = 8;
constexpr std::size_t maxPasswordLength = 64;
constexpr std::uint32_t minBlockSize = 1024;
// Also the size a block of format 0x0104 or later takes when no size is given; it lies 32 bytes
// under the 16384-byte Thunder module area.
constexpr std::uint32_t maxBlockSize = 16352;

struct FamilyEntry {
    const char* name;
    Family family;
};

// Both parseFamily and familyName search this table, so a name added here is accepted in scenarios
// and printed back the same way.
constexpr FamilyEntry familyTable[] = {
    {"thunder", Family::Thunder}, {"panther", Family::Panther}, {"gigle", Family::Gigle}, {"sigma", Family::Sigma},
    {"ghn", Family::Ghn},         {"int51", Family::Int51},     {"turbo", Family::Turbo}, {"verev", Family::Verev},
};

[[noreturn]] void fail(const std::string& path, const std::string& message)
{
    throw ScenarioError(path + ": " + message);
}

// One JSON value together with the path that names it in error messages.
class Node {
public:
    // Keeps a reference to the JSON value, so the value must outlive the Node; every Node here
    // points into the root that parseScenario holds for the whole parse.
    Node(const Json::Value& json, std::string where) : value(json), path(std::move(where)) {}

    const std::string& where() const { return path; }

    void requireObject(std::initializer_list<const char*> allowedKeys) const
    {
        if (!value.isObject())
            fail(path, "must be an object");
        for (const auto& key : value.getMemberNames()) {
            // A misspelt key fails instead of being ignored; the first unknown key in
            // getMemberNames order is the one reported.
            const bool known = std::any_of(allowedKeys.begin(), allowedKeys.end(),
                                           [&](const char* allowed) { return key == allowed; });
            if (!known)
                fail(child(key), "unknown key");
        }
    }

    bool has(const char* key) const { return value.isMember(key); }
    // A missing key gives a null value from the const lookup, so optional keys are checked with
    // has() first; reading a missing one directly fails on its type check.
    Node member(const char* key) const { return Node(value[key], child(key)); }

    // Entries get paths such as segments[0].adapters[2]; the count limit is checked before any
    // entry is wrapped.
    std::vector<Node> array(const char* key, std::size_t maxCount) const
    {
        const Node list = member(key);
        if (!list.value.isArray())
            fail(list.path, "must be an array");
        if (list.value.size() > maxCount)
            fail(list.path, "has more than " + std::to_string(maxCount) + " entries");
        std::vector<Node> items;
        for (Json::ArrayIndex i = 0; i < list.value.size(); ++i) {
            items.emplace_back(list.value[i], list.path + "[" + std::to_string(i) + "]");
        }
        return items;
    }

    // The length limit counts bytes, not characters, so a multi-byte UTF-8 character uses more
    // than one; embedded NUL characters are refused as well.
    std::string text(std::size_t maxLength) const
    {
        if (!value.isString())
            fail(path, "must be a string");
        std::string result = value.asString();
        if (result.size() > maxLength) {
            fail(path, "is longer than " + std::to_string(maxLength) + " bytes");
        }
        if (result.find('\0') != std::string::npos)
            fail(path, "must not contain NUL characters");
        return result;
    }

    std::uint32_t number(std::uint32_t minimum, std::uint32_t maximum) const
    {
        // isIntegral also takes a double with no fraction such as 5.0; booleans are turned away
        // separately.
        if (!value.isIntegral() || value.isBool())
            fail(path, "must be a whole number");
        // Negatives are caught before asUInt64 is called, so -1 with range 0 to 10 gets the same
        // 'between' message as 11.
        const bool negative = value.isInt64() && value.asInt64() < 0;
        if (negative || value.asUInt64() < minimum || value.asUInt64() > maximum) {
            fail(path, "must be between " + std::to_string(minimum) + " and " + std::to_string(maximum));
        }
        return static_cast<std::uint32_t>(value.asUInt64());
    }

    double real(double minimum, double maximum) const
    {
        if (!value.isNumeric() || value.isBool())
            fail(path, "must be a number");
        const double result = value.asDouble();
        // e.g. lossRate 1.5 fails with 'must be between 0 and 1'; NaN and infinities fail the same
        // way.
        if (!std::isfinite(result) || result < minimum || result > maximum) {
            std::ostringstream range;
            range << "must be between " << minimum << " and " << maximum;
            fail(path, range.str());
        }
        return result;
    }

    bool flag() const
    {
        if (!value.isBool())
            fail(path, "must be true or false");
        return value.asBool();
    }

    Mac mac() const
    {
        if (!value.isString())
            fail(path, "must be a MAC address string");
        Mac result{};
        if (!parseMacText(value.asString(), result)) {
            fail(path, "\"" + value.asString() + "\" is not a MAC address (expected 00:11:22:33:44:55)");
        }
        return result;
    }

    std::array<std::uint8_t, 4> ipv4() const
    {
        const std::string text = this->text(15);
        std::array<std::uint8_t, 4> address{};
        std::size_t at = 0;
        for (std::size_t part = 0; part < 4; ++part) {
            std::size_t digits = 0;
            unsigned long valueOfPart = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
                valueOfPart = valueOfPart * 10 + static_cast<unsigned long>(text[at] - '0');
                ++at;
                ++digits;
            }
            const bool separatorOk = part == 3 ? at == text.size() : (at < text.size() && text[at] == '.');
            if (digits == 0 || valueOfPart > 255 || !separatorOk) {
                fail(path, "\"" + text + "\" is not a dotted IPv4 address");
            }
            address[part] = static_cast<std::uint8_t>(valueOfPart);
            // Steps over the dot; after the fourth group 'at' is already past the text, and the
            // loop ends.
            ++at;
        }
        return address;
    }

    // Returns the value paired with the matching string; on no match the message lists every
    // option, e.g. '"left" is not one of up, down'.
    template <typename T>
    T choice(std::initializer_list<std::pair<const char*, T>> options) const
    {
        if (!value.isString())
            fail(path, "must be a string");
        std::string expected;
        for (const auto& option : options) {
            if (value.asString() == option.first)
                return option.second;
            expected += expected.empty() ? "" : ", ";
            expected += option.first;
        }
        fail(path, "\"" + value.asString() + "\" is not one of " + expected);
    }

private:
    // At the root the path is empty, so a top-level key names itself and errors read 'segments:
    // ...' rather than '.segments: ...'.
    std::string child(const std::string& key) const { return path.empty() ? key : path + "." + key; }

    const Json::Value& value;
    std::string path;
};

Family parseFamily(const Node& node)
{
    if (!node.has("family"))
        fail(node.where(), "missing key \"family\"");
    const Node family = node.member("family");
    const std::string name = family.text(64);
    for (const auto& entry : familyTable) {
        if (name == entry.name)
            return entry.family;
    }
    fail(family.where(),
         "unknown chip family \"" + name + "\" (expected thunder, panther, gigle, sigma, ghn, int51, turbo or verev)");
}

// Runs right after the family is known and before any other key is read, so product, firmware,
// deviceId and parameterBlock given in the scenario override these. Families other than Thunder
// and Panther keep deviceId 0 and the AdapterSpec parameter block default.
void applyFamilyDefaults(AdapterSpec& adapter)
{
    switch (adapter.family) {
    case Family::Thunder:
        adapter.deviceId = 3;
        adapter.parameterBlock = {0x0200, 1536};
        adapter.product = "Thunder Adapter [MT2000]";
        adapter.firmware = "INT6000-MAC-4-1-4102-00-3679-1-FINAL";
        break;
    case Family::Panther:
        adapter.deviceId = 0x20;
        adapter.parameterBlock = {0x0200, 1024};
        adapter.product = "Panther Adapter [MT3000]";
        adapter.firmware = "MAC-QCA7420-1.5.0.1026-00-20140627-CS";
        break;
    case Family::Gigle:
        adapter.product = "Gigle Adapter";
        adapter.firmware = "Version 3.1.2 build 17";
        break;
    case Family::Sigma:
        adapter.product = "Sigma Adapter";
        adapter.firmware = "SIGMA-FW-2.0.4";
        break;
    case Family::Ghn:
        adapter.product = "Spirit Magic [MT4000]";
        adapter.firmware = "magic_2.8 7.12.5.123";
        break;
    case Family::Int51:
    case Family::Turbo:
        adapter.product = "HomePlug Adapter";
        adapter.firmware = "INT5500CS MAC-1-3-1300-01-1034-00";
        break;
    case Family::Verev:
        adapter.product = "Audio Device";
        adapter.firmware = "1.0";
        break;
    }
}

Faults parseFaults(const Node& node)
{
    node.requireObject({"delayMs", "lossRate", "fragmentBytes", "duplicateFragments", "reorderFragments", "malformed",
                        "vanishAtMs", "returnAtMs", "restartNeverCompletes"});
    Faults faults;
    if (node.has("delayMs"))
        faults.delayMs = node.member("delayMs").number(0, 60000);
    if (node.has("lossRate"))
        faults.lossRate = node.member("lossRate").real(0.0, 1.0);
    if (node.has("fragmentBytes"))
        faults.fragmentBytes = node.member("fragmentBytes").number(8, 1495);
    if (node.has("duplicateFragments"))
        faults.duplicateFragments = node.member("duplicateFragments").flag();
    if (node.has("reorderFragments"))
        faults.reorderFragments = node.member("reorderFragments").flag();
    if (node.has("malformed"))
        faults.malformed = node.member("malformed").flag();
    if (node.has("vanishAtMs"))
        faults.vanishAtMs = node.member("vanishAtMs").number(0, maxMilliseconds);
    if (node.has("returnAtMs"))
        faults.returnAtMs = node.member("returnAtMs").number(0, maxMilliseconds);
    if (node.has("restartNeverCompletes"))
        faults.restartNeverCompletes = node.member("restartNeverCompletes").flag();
    // Checked only when both times are given; equal times fail too, e.g. vanish 500 and return
    // 500.
    if (faults.vanishAtMs && faults.returnAtMs && *faults.returnAtMs <= *faults.vanishAtMs) {
        fail(node.member("returnAtMs").where(), "must be later than vanishAtMs");
    }
    return faults;
}

EthernetPort parseEthernet(const Node& node)
{
    node.requireObject({"link", "speedMbps", "duplex"});
    EthernetPort port;
    if (node.has("link"))
        port.linkUp = node.member("link").choice<bool>({{"up", true}, {"down", false}});
    if (node.has("speedMbps")) {
        port.speedMbps = node.member("speedMbps").number(10, 1000);
        // number() bounds the speed to 10 through 1000 first; only the three standard speeds then
        // pass, so 200 fails here.
        if (port.speedMbps != 10 && port.speedMbps != 100 && port.speedMbps != 1000) {
            fail(node.member("speedMbps").where(), "must be 10, 100 or 1000");
        }
    }
    if (node.has("duplex"))
        port.fullDuplex = node.member("duplex").choice<bool>({{"full", true}, {"half", false}});
    return port;
}

// A HomePlug AV password: 8 to 64 printable ASCII characters. Error messages never echo it.
std::string parsePassword(const Node& node)
{
    std::string password = node.text(maxPasswordLength);
    // Only characters 0x20 through 0x7E pass; text() has already capped the length at 64, so this
    // covers the short and unprintable cases with one message.
    const bool printable = std::all_of(password.begin(), password.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (password.size() < minPasswordLength || !printable) {
        fail(node.where(), "must be 8 to 64 printable ASCII characters");
    }
    return password;
}

// Reached only for formats below 0x0104; e.g. 0x0100 gives 13200 and 0x0102 gives 1024.
std::uint32_t blockSizeOfFormat(std::uint16_t formatWord)
{
    if (formatWord == 0x0100)
        return 13200;
    if (formatWord == 0x0103)
        return 6276;
    return minBlockSize;
}

ParameterBlockFormat parseParameterBlock(const Node& node)
{
    node.requireObject({"format", "size"});
    if (!node.has("format"))
        fail(node.where(), "missing key \"format\"");
    const Node formatNode = node.member("format");
    const std::string text = formatNode.text(6);
    ParameterBlockFormat format;
    // Exactly '0x' plus four hex digits, e.g. '0x0104'; '0x104' and '0X0104' are refused.
    const bool hex = text.size() == 6 && text.compare(0, 2, "0x") == 0 &&
                     text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    if (!hex)
        fail(formatNode.where(), "must be a format word such as \"0x0100\"");
    format.formatWord = static_cast<std::uint16_t>(std::stoul(text.substr(2), nullptr, 16));
    const bool sizeFromLengthField = format.formatWord >= 0x0104;
    if (!sizeFromLengthField) {
        if (node.has("size"))
            fail(node.member("size").where(), "follows from a format word below 0x0104");
        format.size = blockSizeOfFormat(format.formatWord);
        return format;
    }
    // Without a size the block takes 16352 bytes; a given size must lie in 1024 to 16352 and
    // divide by 4, so 1536 passes and 1538 fails.
    format.size = node.has("size") ? node.member("size").number(minBlockSize, maxBlockSize) : maxBlockSize;
    if (format.size % 4 != 0)
        fail(node.member("size").where(), "must be a multiple of 4");
    return format;
}

WebService parseWeb(const Node& node)
{
    node.requireObject({"enabled", "port", "path"});
    WebService web;
    if (node.has("enabled"))
        web.enabled = node.member("enabled").flag();
    if (node.has("port"))
        web.port = static_cast<std::uint16_t>(node.member("port").number(1, 65535));
    if (node.has("path"))
        web.path = node.member("path").text(400);
    return web;
}

AdapterSpec parseAdapter(const Node& node)
{
    // networkPassword is allowed here but read by parseSegment, which settles one password per
    // network across the whole segment.
    node.requireObject(
        {"mac",        "family",          "role",           "product",         "firmware",      "versionSuffix",
         "deviceName", "networkName",     "ipv4",           "bridged",         "network",       "cco",
         "deviceId",   "deviceAttribute", "ethernet",       "lcmpPassword",    "features",      "restartMs",
         "web",        "faults",          "parameterBlock", "networkPassword", "devicePassword"});
    AdapterSpec adapter;
    if (!node.has("mac"))
        fail(node.where(), "missing key \"mac\"");
    adapter.mac = node.member("mac").mac();
    // Zero, any group address and the local-management address are refused, as isAddressedTo gives
    // group and local-management destinations their own handling.
    if (isGroupAddress(adapter.mac) || isZero(adapter.mac) || adapter.mac == localManagementAddress) {
        fail(node.member("mac").where(),
             "must be an individual adapter address (not zero, group or 00:B0:52:00:00:01)");
    }
    adapter.family = parseFamily(node);
    applyFamilyDefaults(adapter);
    if (node.has("role"))
        adapter.local = node.member("role").choice<bool>({{"local", true}, {"remote", false}});
    // A Verev adapter without a role key stays local by default and passes; this only fails when
    // role is given as remote.
    if (adapter.family == Family::Verev && !adapter.local) {
        fail(node.member("role").where(), "a verev audio device sits on the Ethernet segment and must be local");
    }
    if (node.has("product"))
        adapter.product = node.member("product").text(maxTextField);
    if (node.has("firmware"))
        adapter.firmware = node.member("firmware").text(maxFirmwareText);
    if (node.has("versionSuffix")) {
        adapter.versionSuffix = static_cast<std::uint16_t>(node.member("versionSuffix").number(0, 65535));
    }
    if (node.has("deviceName"))
        adapter.deviceName = node.member("deviceName").text(maxTextField);
    if (node.has("networkName"))
        adapter.networkName = node.member("networkName").text(maxTextField);
    if (node.has("ipv4"))
        adapter.ipv4 = node.member("ipv4").ipv4();
    if (adapter.family == Family::Verev && !adapter.ipv4)
        fail(node.where(), "missing key \"ipv4\" (verev devices answer over IPv4)");
    if (node.has("bridged")) {
        // Up to 32 entries, each parsed as a MAC string.
        for (const Node& entry : node.array("bridged", 32))
            adapter.bridged.push_back(entry.mac());
    }
    if (node.has("network"))
        adapter.network = node.member("network").text(32);
    if (node.has("cco"))
        adapter.cco = node.member("cco").flag();
    if (node.has("deviceId"))
        adapter.deviceId = static_cast<std::uint8_t>(node.member("deviceId").number(0, 255));
    if (node.has("deviceAttribute")) {
        adapter.deviceAttribute = static_cast<std::uint8_t>(node.member("deviceAttribute").number(0, 255));
    }
    if (node.has("ethernet"))
        adapter.ethernet = parseEthernet(node.member("ethernet"));
    // Unlike the network and device passwords, this one is only capped at 64 bytes, with no
    // minimum or character check.
    if (node.has("lcmpPassword"))
        adapter.lcmpPassword = node.member("lcmpPassword").text(64);
    if (node.has("features"))
        adapter.features = node.member("features").number(0, 0xFFFFFFFFu);
    if (node.has("restartMs"))
        adapter.restartMs = node.member("restartMs").number(0, 600000);
    if (node.has("web"))
        adapter.web = parseWeb(node.member("web"));
    if (node.has("parameterBlock")) {
        if (adapter.family != Family::Thunder && adapter.family != Family::Panther) {
            fail(node.member("parameterBlock").where(), "only thunder and panther adapters hold a parameter block");
        }
        adapter.parameterBlock = parseParameterBlock(node.member("parameterBlock"));
    }
    // Without devicePassword the DAK comes from a password generated from the adapter's MAC.
    const std::string devicePassword = node.has("devicePassword") ? parsePassword(node.member("devicePassword"))
                                                                  : generatedDevicePassword(adapter.mac);
    adapter.deviceKey = deviceKeyFromPassword(devicePassword);
    if (node.has("faults"))
        adapter.faults = parseFaults(node.member("faults"));
    return adapter;
}

// Linear search; the pointer points into segment.adapters and stays valid only while that vector
// does not grow, which holds in parseRate because all adapters are pushed before rates are read.
const AdapterSpec* findAdapter(const SegmentSpec& segment, const Mac& mac)
{
    for (const auto& adapter : segment.adapters) {
        if (adapter.mac == mac)
            return &adapter;
    }
    return nullptr;
}

// Verev's class None never shares a network, even with another Verev of the same label. A Panther
// and a Gigle both labelled 'home' share one, as both are of HomePlugAv class, while a Ghn adapter
// labelled 'home' does not.
bool sameNetwork(const AdapterSpec& a, const AdapterSpec& b)
{
    return networkClassOf(a.family) == networkClassOf(b.family) && networkClassOf(a.family) != NetworkClass::None &&
           a.network == b.network;
}

RateLink parseRate(const Node& node, const SegmentSpec& segment)
{
    node.requireObject({"from", "to", "txMbps", "rxMbps"});
    for (const char* key : {"from", "to", "txMbps", "rxMbps"}) {
        if (!node.has(key))
            fail(node.where(), std::string("missing key \"") + key + "\"");
    }
    RateLink link;
    link.from = node.member("from").mac();
    link.to = node.member("to").mac();
    link.txMbps = node.member("txMbps").real(0.0, 10000.0);
    link.rxMbps = node.member("rxMbps").real(0.0, 10000.0);
    const AdapterSpec* from = findAdapter(segment, link.from);
    const AdapterSpec* to = findAdapter(segment, link.to);
    if (!from)
        fail(node.member("from").where(), macText(link.from) + " is no adapter of this segment");
    if (!to)
        fail(node.member("to").where(), macText(link.to) + " is no adapter of this segment");
    // from == to catches a link from an adapter to itself; comparing pointers works because MACs
    // are unique and findAdapter returns the first match.
    if (from == to || !sameNetwork(*from, *to)) {
        fail(node.where(), "from and to must be two adapters of one powerline network");
    }
    return link;
}

// Each remote adapter needs a local adapter of its powerline network on the same segment; e.g. a
// remote Gigle labelled 'default' is reached through a local Panther labelled 'default'. The error
// path is built by hand because the adapter Nodes are not kept here.
void checkReachability(const Node& segmentNode, const SegmentSpec& segment)
{
    for (std::size_t i = 0; i < segment.adapters.size(); ++i) {
        const AdapterSpec& adapter = segment.adapters[i];
        if (adapter.local)
            continue;
        const bool bridged =
            std::any_of(segment.adapters.begin(), segment.adapters.end(),
                        [&](const AdapterSpec& other) { return other.local && sameNetwork(other, adapter); });
        if (!bridged) {
            fail(segmentNode.where() + ".adapters[" + std::to_string(i) + "].role",
                 "remote adapter has no local adapter of its powerline network on this segment");
        }
    }
}

// Out of the box every adapter carries the HomePlug AV default password; further networks of a
// scenario take their label as password, so that their keys and identifiers differ.
std::string defaultNetworkPasswordOf(const std::string& label)
{
    // e.g. the label 'attic' gives defaultNetworkPassword followed by '-attic'.
    return label == "default" ? defaultNetworkPassword : std::string(defaultNetworkPassword) + "-" + label;
}

SegmentSpec parseSegment(const Node& node, std::size_t index, std::set<Mac>& seen)
{
    node.requireObject({"name", "interface", "adapters", "rates", "defaultRate"});
    SegmentSpec segment;
    // Unnamed segments are called seg0, seg1 and so on by their position.
    segment.name = node.has("name") ? node.member("name").text(32) : "seg" + std::to_string(index);
    if (node.has("interface"))
        segment.interfaceName = node.member("interface").text(15);
    if (!node.has("adapters"))
        fail(node.where(), "missing key \"adapters\"");
    const auto adapters = node.array("adapters", maxAdaptersPerSegment);
    if (adapters.empty())
        fail(node.member("adapters").where(), "needs at least one adapter");
    // Keyed by class and label, so a Ghn and a HomePlug AV network with the same label keep
    // separate passwords.
    std::map<std::pair<NetworkClass, std::string>, std::string> networkPasswords;
    for (const Node& adapterNode : adapters) {
        AdapterSpec adapter = parseAdapter(adapterNode);
        if (adapterNode.has("networkPassword")) {
            const Node passwordNode = adapterNode.member("networkPassword");
            const std::string password = parsePassword(passwordNode);
            const auto network = std::make_pair(networkClassOf(adapter.family), adapter.network);
            // emplace keeps the first password given; a later adapter of the same network must
            // repeat it exactly, so two Panthers on 'default' giving different passwords fail at
            // the second.
            const auto known = networkPasswords.emplace(network, password);
            if (known.first->second != password) {
                fail(passwordNode.where(),
                     "differs from the password another adapter of network \"" + adapter.network + "\" gives");
            }
        }
        // seen spans all segments, so a MAC already used on an earlier segment fails here too.
        if (!seen.insert(adapter.mac).second) {
            fail(adapterNode.member("mac").where(), macText(adapter.mac) + " appears more than once");
        }
        segment.adapters.push_back(std::move(adapter));
    }
    checkReachability(node, segment);
    // Keys are set only now, so an adapter listed before the one that gives its network's password
    // still gets that password's key; passwords are per segment, so one label on two segments may
    // give two keys.
    for (AdapterSpec& adapter : segment.adapters) {
        const auto given = networkPasswords.find({networkClassOf(adapter.family), adapter.network});
        adapter.networkKey = networkKeyFromPassword(
            given != networkPasswords.end() ? given->second : defaultNetworkPasswordOf(adapter.network));
    }
    if (node.has("defaultRate")) {
        const Node rate = node.member("defaultRate");
        rate.requireObject({"txMbps", "rxMbps"});
        if (rate.has("txMbps"))
            segment.defaultTxMbps = rate.member("txMbps").real(0.0, 10000.0);
        if (rate.has("rxMbps"))
            segment.defaultRxMbps = rate.member("rxMbps").real(0.0, 10000.0);
    }
    if (node.has("rates")) {
        // Rates come after all adapters, since parseRate looks both ends up among them; each link
        // must lie within one powerline network.
        for (const Node& rateNode : node.array("rates", 65536))
            segment.rates.push_back(parseRate(rateNode, segment));
    }
    return segment;
}

} // namespace

const char* familyName(Family family)
{
    for (const auto& entry : familyTable) {
        if (entry.family == family)
            return entry.name;
    }
    // Reached only for a value that is not in familyTable.
    return "unknown";
}

NetworkClass networkClassOf(Family family)
{
    switch (family) {
    case Family::Thunder:
    case Family::Panther:
    case Family::Gigle:
    case Family::Sigma:
        return NetworkClass::HomePlugAv;
    case Family::Ghn:
        return NetworkClass::Ghn;
    case Family::Int51:
    case Family::Turbo:
        return NetworkClass::HomePlug10;
    case Family::Verev:
        return NetworkClass::None;
    }
    return NetworkClass::None;
}

Scenario parseScenario(const std::string& jsonText)
{
    Json::CharReaderBuilder builder;
    // Strict mode refuses comments, duplicate keys and content after the root value.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(jsonText.data(), jsonText.data() + jsonText.size(), &root, &errors)) {
        throw ScenarioError("scenario is not valid JSON: " + errors);
    }
    const Node top(root, "");
    // Checked here with its own message, since a failure on the empty root path would read ': must
    // be an object'.
    if (!root.isObject())
        throw ScenarioError("scenario: the top level must be an object");
    top.requireObject({"name", "seed", "segments"});
    Scenario scenario;
    if (top.has("name"))
        scenario.name = top.member("name").text(128);
    if (top.has("seed"))
        scenario.seed = top.member("seed").number(0, 0xFFFFFFFFu);
    if (!top.has("segments"))
        throw ScenarioError("scenario: missing key \"segments\"");
    const auto segments = top.array("segments", maxSegments);
    if (segments.empty())
        throw ScenarioError("segments: needs at least one segment");
    // One set for the whole scenario, so duplicate MACs are caught across segments.
    std::set<Mac> seen;
    for (std::size_t i = 0; i < segments.size(); ++i)
        scenario.segments.push_back(parseSegment(segments[i], i, seen));
    return scenario;
}

Scenario loadScenarioFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ScenarioError(path + ": cannot be read");
    std::ostringstream text;
    text << file.rdbuf();
    try {
        return parseScenario(text.str());
    } catch (const ScenarioError& error) {
        // Adds the file path in front, e.g. 'a.json: segments[0].adapters[1].mac: ...'.
        throw ScenarioError(path + ": " + error.what());
    }
}

} // namespace plcsim
