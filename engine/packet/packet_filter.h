#pragma once
// Kernel packet filters. A filter object presents itself in one of two forms, asked for by name:
// a pcap expression or a classic BPF instruction program (the form SO_ATTACH_FILTER takes).

#include <linux/filter.h>

#include <cstdint>
#include <string>

// Form names understood by `IPacketFilter::queryInterface`.
inline constexpr const char* pcapStringFormName = "_nelvik_Filter_PcapString_";
inline constexpr const char* bpfInstructionsFormName = "_nelvik_Filter_BpfInstructions_";

class IPacketFilter {
public:
    // A new object of the requested form (owned by the caller, freed with `release`), or null when
    // this filter does not offer that form.
    virtual IPacketFilter* queryInterface(const std::string& formName) const = 0;
    // Destroys the object itself; returns true.
    virtual bool release() = 0;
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
