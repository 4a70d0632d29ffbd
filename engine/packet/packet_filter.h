#pragma once
// Kernel packet filters. A filter object presents itself in one of two forms: a pcap expression or
// a classic BPF instruction program (the form SO_ATTACH_FILTER takes).

#include <linux/filter.h>

#include <cstdint>
#include <memory>
#include <string>

// The forms a caller can ask `IPacketFilter::queryInterface` for.
enum class FilterForm {
    pcapString,      // "_nelvik_Filter_PcapString_"
    bpfInstructions, // "_nelvik_Filter_BpfInstructions_"
};

class IPacketFilter {
public:
    // A new object of the requested form, or null when this filter does not offer that form.
    virtual std::unique_ptr<IPacketFilter> queryInterface(FilterForm form) const = 0;
    virtual ~IPacketFilter() = default;
};

class IPacketFilterPcapString : public IPacketFilter {
public:
    virtual std::string pcapString() const = 0;
};

class IPacketFilterBpfInstructions : public IPacketFilter {
public:
    // The program (static data, valid for the life of the process); `count` receives its length.
    virtual const sock_filter* instructions(std::uint16_t& count) const = 0;
};
