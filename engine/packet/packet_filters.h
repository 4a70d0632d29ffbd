#pragma once
// The three management-traffic filters, each in a pcap-expression form and a classic BPF
// instruction form. The factory makes the instruction forms by these names:
//   "_nelvik_Vesk_Packet_Filter_"            all management traffic
//   "_nelvik_Vesk_Unicast_Packet_Filter_"    the same without broadcast frames
//   "_nelvik_Vesk_and_Verev_Packet_Filter_"  HomePlug, Gigle-family and UDP port 15472 traffic

#include "engine/packet/packet_filter.h"

#include <cstdint>
#include <memory>
#include <string>

inline constexpr const char* veskPacketFilterName = "_nelvik_Vesk_Packet_Filter_";
inline constexpr const char* veskUnicastPacketFilterName = "_nelvik_Vesk_Unicast_Packet_Filter_";
inline constexpr const char* veskAndVerevPacketFilterName = "_nelvik_Vesk_and_Verev_Packet_Filter_";
// The management traffic of every family plcnetEndpoint can discover: HomePlug 1.0 and AV, Gigle, G.hn and Verev.
inline constexpr const char* veskGhnAndVerevPacketFilterName = "_nelvik_Vesk_Ghn_and_Verev_Packet_Filter_";

// The constants of one filter: its pcap expression and its instruction program.
struct VeskFilterProgram {
    static std::string pcapString();
    static const sock_filter* instructions(std::uint16_t& count);
};
struct VeskUnicastFilterProgram {
    static std::string pcapString();
    static const sock_filter* instructions(std::uint16_t& count);
};
struct VeskAndVerevFilterProgram {
    static std::string pcapString();
    static const sock_filter* instructions(std::uint16_t& count);
};
struct VeskGhnAndVerevFilterProgram {
    static std::string pcapString();
    static const sock_filter* instructions(std::uint16_t& count);
};

// A filter offering only the pcap form of `Program`.
template <typename Program>
class TPcapStringFilter : public IPacketFilter {
public:
    class CPcapStringFilter : public IPacketFilterPcapString {
    public:
        std::unique_ptr<IPacketFilter> queryInterface(FilterForm form) const override { return view(form); }
        std::string pcapString() const override { return Program::pcapString(); }
    };

    std::unique_ptr<IPacketFilter> queryInterface(FilterForm form) const override { return view(form); }

private:
    static std::unique_ptr<IPacketFilter> view(FilterForm form)
    {
        return form == FilterForm::pcapString ? std::make_unique<CPcapStringFilter>() : nullptr;
    }
};

// A filter offering only the instruction form of `Program`.
template <typename Program>
class TBpfInstrFilter : public IPacketFilter {
public:
    class CBpfInstrFilter : public IPacketFilterBpfInstructions {
    public:
        std::unique_ptr<IPacketFilter> queryInterface(FilterForm form) const override { return view(form); }
        const sock_filter* instructions(std::uint16_t& count) const override { return Program::instructions(count); }
    };

    std::unique_ptr<IPacketFilter> queryInterface(FilterForm form) const override { return view(form); }

private:
    static std::unique_ptr<IPacketFilter> view(FilterForm form)
    {
        return form == FilterForm::bpfInstructions ? std::make_unique<CBpfInstrFilter>() : nullptr;
    }
};

class CVeskPcapStringFilter : public TPcapStringFilter<VeskFilterProgram> {};
class CVeskBpfInstrFilter : public TBpfInstrFilter<VeskFilterProgram> {};
class CVeskUnicastPcapStringFilter : public TPcapStringFilter<VeskUnicastFilterProgram> {};
class CVeskUnicastBpfInstrFilter : public TBpfInstrFilter<VeskUnicastFilterProgram> {};
class CVeskAndVerevPcapStringFilter : public TPcapStringFilter<VeskAndVerevFilterProgram> {};
class CVeskAndVerevBpfInstrFilter : public TBpfInstrFilter<VeskAndVerevFilterProgram> {};
class CVeskGhnAndVerevPcapStringFilter : public TPcapStringFilter<VeskGhnAndVerevFilterProgram> {};
class CVeskGhnAndVerevBpfInstrFilter : public TBpfInstrFilter<VeskGhnAndVerevFilterProgram> {};
