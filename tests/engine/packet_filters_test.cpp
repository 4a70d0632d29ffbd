// The filter objects and their two forms: names, form queries, instruction counts, and that each
// filter's pcap expression (compiled by libpcap) accepts exactly the frames its program accepts.

#include "engine/packet/linux_factory.h"
#include "engine/packet/packet_filters.h"
#include "tests/engine/filter_frames.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <memory>

namespace {

using namespace packettest;

using FilterPtr = std::unique_ptr<IPacketFilter>;

// A program compiled by libpcap from a pcap expression, for Ethernet frames.
class CompiledExpression {
public:
    // pcap_open_dead gives an Ethernet (DLT_EN10MB) handle with a 65535-byte snapshot length. It
    // needs no device and is used only to compile with. The expression is compiled with
    // optimisation on and an unknown netmask. The handle is closed at once because the compiled
    // program does not depend on it.
    explicit CompiledExpression(const std::string& expression)
    {
        pcap_t* handle = pcap_open_dead(DLT_EN10MB, 65535);
        compiled = pcap_compile(handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) == 0;
        pcap_close(handle);
    }
    // Only a successful compile leaves instructions to free.
    ~CompiledExpression()
    {
        if (compiled)
            pcap_freecode(&program);
    }
    // Copying is deleted because two copies would free the same instructions.
    CompiledExpression(const CompiledExpression&) = delete;
    CompiledExpression& operator=(const CompiledExpression&) = delete;

    bool ok() const { return compiled; }
    // bpf_filter returns the number of bytes to keep, or 0 to drop. The whole frame is passed as
    // both the wire length and the buffer length.
    bool accepts(const Bytes& frame) const
    {
        return bpf_filter(program.bf_insns, frame.data(), static_cast<unsigned>(frame.size()),
                          static_cast<unsigned>(frame.size())) != 0;
    }

private:
    bpf_program program{};
    bool compiled = false;
};

// Runs one of our instruction programs in libpcap's interpreter (the same classic BPF).
bool programAccepts(const sock_filter* instructions, const Bytes& frame)
{
    // The cast below is valid only because sock_filter and bpf_insn share one layout; the
    // static_assert stops the build otherwise.
    static_assert(sizeof(sock_filter) == sizeof(bpf_insn), "classic BPF instructions have one layout");
    return bpf_filter(reinterpret_cast<const bpf_insn*>(instructions), frame.data(),
                      static_cast<unsigned>(frame.size()), static_cast<unsigned>(frame.size())) != 0;
}

// One row per filter. label names the test instance, filterName is looked up in the factory, and
// makePcapForm builds the pcap-string variant. instructionCount is the expected program length.
// expected picks the FilterCase flag that says whether a frame should pass.
struct FilterForms {
    const char* label;
    const char* filterName;
    FilterPtr (*makePcapForm)();
    std::uint16_t instructionCount;
    bool FilterCase::*expected;
};

// The four filters the factory knows; their programs hold 8, 12, 12 and 14 instructions.
const FilterForms filters[] = {
    {"AllTraffic", veskPacketFilterName, []() -> FilterPtr { return std::make_unique<CVeskPcapStringFilter>(); }, 8,
     &FilterCase::all},
    {"Unicast", veskUnicastPacketFilterName,
     []() -> FilterPtr { return std::make_unique<CVeskUnicastPcapStringFilter>(); }, 12, &FilterCase::unicast},
    {"VeskAndVerev", veskAndVerevPacketFilterName,
     []() -> FilterPtr { return std::make_unique<CVeskAndVerevPcapStringFilter>(); }, 12, &FilterCase::veskAndVerev},
    {"VeskGhnAndVerev", veskGhnAndVerevPacketFilterName,
     []() -> FilterPtr { return std::make_unique<CVeskGhnAndVerevPcapStringFilter>(); }, 14, &FilterCase::everyFamily},
};

class PacketFilterForms : public ::testing::TestWithParam<FilterForms> {};

TEST_P(PacketFilterForms, ProgramAndExpressionAcceptExactlyTheManagementFrames)
{
    const FilterForms& forms = GetParam();
    // The named filter is created, then asked for its instruction form; instructions() returns the
    // table and reports its length through count.
    const FilterPtr filter = packetInterfaceFactory().createFilter(forms.filterName);
    ASSERT_NE(filter, nullptr);
    const FilterPtr instructionView = filter->queryInterface(FilterForm::bpfInstructions);
    auto* program = dynamic_cast<IPacketFilterBpfInstructions*>(instructionView.get());
    ASSERT_NE(program, nullptr);
    std::uint16_t count = 0;
    const sock_filter* instructions = program->instructions(count);
    EXPECT_EQ(count, forms.instructionCount);

    const FilterPtr pcapFilter = forms.makePcapForm();
    const FilterPtr pcapView = pcapFilter->queryInterface(FilterForm::pcapString);
    auto* expression = dynamic_cast<IPacketFilterPcapString*>(pcapView.get());
    ASSERT_NE(expression, nullptr);
    const CompiledExpression compiled(expression->pcapString());
    ASSERT_TRUE(compiled.ok()) << expression->pcapString();

    // Both forms are held to the same expected flag for every frame, so they must also agree with
    // each other.
    for (const FilterCase& c : filterCases(testAdapter, testStation)) {
        EXPECT_EQ(programAccepts(instructions, c.frame), c.*forms.expected) << c.name;
        EXPECT_EQ(compiled.accepts(c.frame), c.*forms.expected) << c.name;
    }
}

// Instance names come from the row labels, so failures read as
// EachFilter/PacketFilterForms.Unicast and so on.
INSTANTIATE_TEST_SUITE_P(EachFilter, PacketFilterForms, ::testing::ValuesIn(filters),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

TEST(PacketFilters, AllTrafficProgramAcceptsLengthUpTo0x0600AndDropsAbove)
{
    std::uint16_t count = 0;
    const sock_filter* instructions = VeskFilterProgram::instructions(count);
    // 0x0600 is the last accepted value of the length/type field and 0x0601 the first dropped; 0
    // is accepted as well.
    EXPECT_TRUE(programAccepts(instructions, ethernetFrame(testAdapter, testStation, 0x0600, 46)));
    EXPECT_FALSE(programAccepts(instructions, ethernetFrame(testAdapter, testStation, 0x0601, 46)));
    EXPECT_TRUE(programAccepts(instructions, ethernetFrame(testAdapter, testStation, 0x0000, 46)));
}

TEST(PacketFilters, ProgramsMatchTheirInstructionTables)
{
    std::uint16_t count = 0;
    const sock_filter* all = VeskFilterProgram::instructions(count);
    ASSERT_EQ(count, 8);
    // Individual table fields are pinned so that any edit to the tables fails here; the 0x600 in
    // the all-traffic program is the same boundary tested above.
    EXPECT_EQ(all[5].code, 0x25);
    EXPECT_EQ(all[5].jf, 1);
    EXPECT_EQ(all[5].k, 0x600u);
    EXPECT_EQ(all[7].k, 0xFFFFu);
    const sock_filter* verev = VeskAndVerevFilterProgram::instructions(count);
    ASSERT_EQ(count, 12);
    EXPECT_EQ(verev[7].code, 0xB1);
    EXPECT_EQ(verev[7].k, 14u);
    EXPECT_EQ(verev[8].code, 0x48);
    EXPECT_EQ(verev[8].k, 16u);
    EXPECT_EQ(verev[9].k, 0x3C70u);
    const sock_filter* unicast = VeskUnicastFilterProgram::instructions(count);
    ASSERT_EQ(count, 12);
    EXPECT_EQ(unicast[6].code, 0x20);
    EXPECT_EQ(unicast[7].k, 0xFFFFFFFFu);
}

TEST(PacketFilters, FactoryKnowsExactlyTheFourFilterNames)
{
    // Only the exact name yields a filter. The cases below are empty, drop the trailing
    // underscore, change letter case, or are a pcap keyword, and all give null.
    EXPECT_NE(
        dynamic_cast<CVeskBpfInstrFilter*>(packetInterfaceFactory().createFilter("_nelvik_Vesk_Packet_Filter_").get()),
        nullptr);
    for (const char* unknown : {"", "_nelvik_Vesk_Packet_Filter", "_nelvik_vesk_packet_filter_", "ether"})
        EXPECT_EQ(packetInterfaceFactory().createFilter(unknown), nullptr) << unknown;
}

TEST(PacketFilters, EachFormAnswersOnlyItsOwnForm)
{
    CVeskBpfInstrFilter instructions;
    EXPECT_EQ(instructions.queryInterface(FilterForm::pcapString), nullptr);
    const FilterPtr view = instructions.queryInterface(FilterForm::bpfInstructions);
    ASSERT_NE(view, nullptr);
    // Asking a view for its own form gives a new object, not the same one.
    const FilterPtr viewOfView = view->queryInterface(FilterForm::bpfInstructions);
    EXPECT_NE(viewOfView, nullptr);
    EXPECT_NE(viewOfView, view);
    EXPECT_EQ(view->queryInterface(FilterForm::pcapString), nullptr);

    CVeskUnicastPcapStringFilter pcap;
    EXPECT_EQ(pcap.queryInterface(FilterForm::bpfInstructions), nullptr);
    const FilterPtr pcapView = pcap.queryInterface(FilterForm::pcapString);
    auto* expression = dynamic_cast<IPacketFilterPcapString*>(pcapView.get());
    ASSERT_NE(expression, nullptr);
    // The unicast expression rejects broadcast frames and accepts the listed EtherTypes or a
    // length/type field of at most 0x0600.
    EXPECT_EQ(expression->pcapString(),
              "not broadcast and (ether[12:2]=0x887b or ether[12:2]=0x88e1 or ether[12:2]=0x8912 or "
              "ether[12:2]=0x22e3 or ether[12:2]<=0x0600)");
}

} // namespace
