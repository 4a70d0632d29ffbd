// plc-api's table and map of the network overview, made from real overviews of the simulator's mixed network
// and its 64-adapter network (behind a veth pair; needs root): the table's columns line up by display width, the
// SVG is well-formed XML whose texts name every adapter, hostile names come out escaped, no two boxes or labels
// overlap, and a real renderer (rsvg-convert) turns it into a picture that is not blank.

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/protoglue/plcnet_protoglue.h"
#include "support/child_process.h"
#include "tools/apiclient/display_text.h"
#include "tools/apiclient/network_dot.h"
#include "tools/apiclient/network_svg.h"
#include "tools/apiclient/network_table.h"
#include "tools/apiclient/network_view.h"

#include "getnetworkoverview.pb.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <png.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

namespace {

struct Box {
    double x, y, width, height;
    bool overlaps(const Box& other) const
    {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
    }
};

std::string attribute(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    const std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// What the test reads back from the SVG: every text node, the adapter boxes and the link labels.
struct SvgContent {
    std::vector<std::string> texts;
    std::vector<Box> boxes;
    std::vector<Box> labels;
};

void collect(xmlNode* node, SvgContent& content)
{
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_TEXT_NODE)
            content.texts.emplace_back(reinterpret_cast<const char*>(node->content));
        if (node->type == XML_ELEMENT_NODE) {
            const std::string name = reinterpret_cast<const char*>(node->name);
            if (name == "g" && attribute(node, "class") == "adapter") {
                for (xmlNode* child = node->children; child != nullptr; child = child->next) {
                    const bool rect = child->type == XML_ELEMENT_NODE &&
                                      std::string(reinterpret_cast<const char*>(child->name)) == "rect";
                    if (rect) {
                        content.boxes.push_back({std::stod(attribute(child, "x")), std::stod(attribute(child, "y")),
                                                 std::stod(attribute(child, "width")),
                                                 std::stod(attribute(child, "height"))});
                        break;
                    }
                }
            }
            if (name == "text" && attribute(node, "class") == "rate") {
                // Eleven-pixel text above its baseline, at most 16 characters of about 7 pixels.
                content.labels.push_back(
                    {std::stod(attribute(node, "x")), std::stod(attribute(node, "y")) - 11, 16 * 7.0, 14});
            }
            collect(node->children, content);
        }
    }
}

// Null when the text is not well-formed XML.
std::unique_ptr<SvgContent> readSvg(const std::string& svg)
{
    xmlDoc* document = xmlReadMemory(svg.data(), static_cast<int>(svg.size()), "network.svg", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (document == nullptr)
        return nullptr;
    auto content = std::make_unique<SvgContent>();
    collect(xmlDocGetRootElement(document), *content);
    xmlFreeDoc(document);
    return content;
}

struct Picture {
    unsigned width = 0, height = 0;
    std::size_t inkPixels = 0; // pixels that are not the white background
    std::set<std::uint32_t> colours;
};

std::optional<Picture> readPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return std::nullopt;
    Picture picture{image.width, image.height, 0, {}};
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const std::uint32_t colour = static_cast<std::uint32_t>(pixels[i]) << 16 |
                                     static_cast<std::uint32_t>(pixels[i + 1]) << 8 | pixels[i + 2];
        picture.colours.insert(colour);
        picture.inkPixels += colour != 0xFFFFFF && pixels[i + 3] != 0 ? 1 : 0;
    }
    return picture;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class NetworkPictureTest : public VethNamespaceTest {
protected:
    void TearDown() override
    {
        glue.reset();
        bed.reset();
        if (!directory.empty())
            runShell("rm -rf " + directory);
        VethNamespaceTest::TearDown();
    }

    // The overview plcnetEndpoint gives for a scenario of the simulator, with the router behind `router`.
    plcnet::api::GetNetworkOverview overviewOf(const std::string& scenarioFile, const std::string& router)
    {
        char pattern[] = "/tmp/network-picture-XXXXXX";
        directory = mkdtemp(pattern);
        const std::string script = directory + "/router";
        std::ofstream(script) << "#!/bin/sh\necho " << router << "\n";
        runShell("chmod +x " + script);
        bed = std::make_unique<SimulatorBed>(
            net(), readFile(testSourceDirectory() + "/tools/plcsim/scenarios/" + scenarioFile));
        glue = std::make_unique<plcnetProtoGlue>(net().outerName(), false, "", script, "unused");
        plcnet::api::GetNetworkOverview overview;
        // The first overview of a network this large may miss late answers; the next one has them all.
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::string response;
            glue->getNetworkOverview("", response, false);
            EXPECT_TRUE(overview.ParseFromString(response));
            if (overview.network().devices_size() == expectedDevices)
                break;
        }
        return overview;
    }

    void checkTable(const std::vector<LocalGroupView>& groups, std::size_t adapters)
    {
        const std::string table = networkTable(groups);
        std::istringstream lines(table);
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);)
            rows.push_back(line);
        ASSERT_EQ(rows.size(), adapters + 1) << table;
        // Every column starts at the same display column in every line: the MAC's and the name's start is
        // where the header's MAC and NAME start.
        const auto columnOf = [](const std::string& line, std::size_t byte) {
            return displayWidth(line.substr(0, byte));
        };
        const std::size_t macColumn = columnOf(rows[0], rows[0].find("MAC"));
        const std::size_t nameColumn = columnOf(rows[0], rows[0].find("NAME"));
        const std::size_t productColumn = columnOf(rows[0], rows[0].find("PRODUCT"));
        for (const LocalGroupView& group : groups) {
            std::vector<const AdapterView*> adaptersOfGroup = {&group.local};
            for (const AdapterView& remote : group.remotes)
                adaptersOfGroup.push_back(&remote);
            for (const AdapterView* adapter : adaptersOfGroup) {
                const auto row = std::find_if(rows.begin() + 1, rows.end(), [&](const std::string& line) {
                    return line.find("  " + adapter->mac + "  ") != std::string::npos;
                });
                ASSERT_NE(row, rows.end()) << adapter->mac << "\n" << table;
                EXPECT_EQ(columnOf(*row, row->find("  " + adapter->mac) + 2), macColumn) << *row;
                ASSERT_FALSE(adapter->name.empty());
                const std::size_t nameAt = row->find(printableText(adapter->name), row->find(adapter->mac));
                EXPECT_EQ(columnOf(*row, nameAt), nameColumn) << *row;
                // The column after a name with wide or replaced characters starts where every other one does.
                if (!adapter->product.empty()) {
                    EXPECT_EQ(columnOf(*row, row->find("  " + adapter->product, nameAt) + 2), productColumn) << *row;
                }
                EXPECT_EQ(row->rfind(adapter->attachedToRouter ? "R " : "  ", 0), 0u) << *row;
            }
        }
    }

    void checkSvg(const std::vector<LocalGroupView>& groups, const std::string& name)
    {
        const std::string svg = networkSvg(groups);
        const std::unique_ptr<SvgContent> content = readSvg(svg);
        ASSERT_NE(content, nullptr) << "not well-formed XML";
        const auto hasText = [&content](const std::string& piece) {
            return std::any_of(content->texts.begin(), content->texts.end(),
                               [&piece](const std::string& text) { return text.find(piece) != std::string::npos; });
        };
        std::size_t adapters = 0;
        for (const LocalGroupView& group : groups) {
            adapters += 1 + group.remotes.size();
            EXPECT_TRUE(hasText(group.local.mac)) << group.local.mac;
            EXPECT_TRUE(hasText(printableText(group.local.name))) << group.local.name;
            for (const AdapterView& remote : group.remotes) {
                EXPECT_TRUE(hasText(remote.mac)) << remote.mac;
                EXPECT_TRUE(hasText(printableText(remote.name))) << remote.name;
            }
        }
        ASSERT_EQ(content->boxes.size(), adapters);
        for (std::size_t i = 0; i < content->boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < content->boxes.size(); ++j)
                EXPECT_FALSE(content->boxes[i].overlaps(content->boxes[j])) << "boxes " << i << " and " << j;
            for (const Box& label : content->labels)
                EXPECT_FALSE(content->boxes[i].overlaps(label)) << "box " << i << " and a rate label";
        }

        const std::string svgPath = directory + "/" + name + ".svg";
        const std::string pngPath = directory + "/" + name + ".png";
        std::ofstream(svgPath) << svg;
        const ShellResult rendered = runShell("rsvg-convert -o " + pngPath + " " + svgPath);
        ASSERT_EQ(rendered.status, 0) << rendered.output;
        const std::optional<Picture> picture = readPng(pngPath);
        ASSERT_TRUE(picture) << "rsvg-convert wrote no PNG";
        EXPECT_GT(picture->width, 0u);
        EXPECT_GT(picture->height, 0u);
        EXPECT_GT(picture->inkPixels, static_cast<std::size_t>(picture->width) * picture->height / 100);
        EXPECT_GT(picture->colours.size(), 8u);
    }

    // The DOT graph laid out by Graphviz itself: every adapter a box of its own, none on another, and the remotes
    // wrapped into rows so that the picture stays within `maxInches` each way.
    void checkDotLayout(const std::vector<LocalGroupView>& groups, std::size_t adapters, double maxInches)
    {
        if (runShell("command -v dot").status != 0)
            GTEST_SKIP() << "Graphviz (dot) is not installed";
        const std::string path = directory + "/network.dot";
        std::ofstream(path) << networkDot(groups);
        const ShellResult laidOut = runShell("dot -Tplain " + path);
        ASSERT_EQ(laidOut.status, 0) << laidOut.output;
        std::istringstream lines(laidOut.output);
        double width = 0, height = 0;
        std::vector<Box> boxes;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, name;
            double scale = 0, x = 0, y = 0, w = 0, h = 0;
            words >> kind;
            if (kind == "graph")
                words >> scale >> width >> height;
            else if (kind == "node" && (words >> name >> x >> y >> w >> h) && name.find('j') == std::string::npos)
                boxes.push_back({x - w / 2, y - h / 2, w, h});
        }
        ASSERT_EQ(boxes.size(), adapters) << laidOut.output;
        EXPECT_LE(width, maxInches);
        EXPECT_LE(height, maxInches);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(boxes[i].overlaps(boxes[j])) << "nodes " << i << " and " << j;
        }
        // And it renders.
        const ShellResult rendered = runShell("dot -Tpng -o " + directory + "/dot.png " + path);
        ASSERT_EQ(rendered.status, 0) << rendered.output;
        const std::optional<Picture> picture = readPng(directory + "/dot.png");
        ASSERT_TRUE(picture);
        RecordProperty("dot_picture", std::to_string(picture->width) + "x" + std::to_string(picture->height));
        std::cout << "DOT picture of " << adapters << " adapters: " << picture->width << "x" << picture->height
                  << " px\n";
    }

    int expectedDevices = 0;
    std::string directory;
    std::unique_ptr<SimulatorBed> bed;
    std::unique_ptr<plcnetProtoGlue> glue;
};

TEST_F(NetworkPictureTest, MixedNetworkWithHostileNames)
{
    expectedDevices = 5;
    plcnet::api::GetNetworkOverview overview = overviewOf("mixed-homeplug-av.json", "02:00:00:00:20:01");
    ASSERT_EQ(overview.network().devices_size(), 5);
    // Names as an adapter may carry them: markup, an ampersand, wide characters and a control character.
    auto& devices = *overview.mutable_network()->mutable_devices();
    devices[1].set_user_device_name("<script>");
    devices[2].set_user_device_name("Tom & \"Jerry\"");
    devices[3].set_user_device_name("居間の\tテレビ");
    const std::vector<LocalGroupView> groups = networkView(overview);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].local.attachedToRouter);
    ASSERT_TRUE(groups[0].remotes[0].txToLocal);
    checkTable(groups, 5);
    checkSvg(groups, "mixed");

    const std::string svg = networkSvg(groups);
    EXPECT_EQ(svg.find("<script>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(svg.find("Tom &amp; &quot;Jerry&quot;"), std::string::npos);
    EXPECT_EQ(svg.find('\t'), std::string::npos);

    // The DOT graph: every adapter and link once, the same names, quotes escaped; dot itself reads it when present.
    const std::string dot = networkDot(groups);
    EXPECT_NE(dot.find("Tom & \\\"Jerry\\\""), std::string::npos) << dot;
    EXPECT_NE(dot.find("00:B0:52:20:00:05"), std::string::npos);
    if (runShell("command -v dot").status == 0) {
        std::ofstream(directory + "/network.dot") << dot;
        EXPECT_EQ(runShell("dot -Tsvg -o /dev/null " + directory + "/network.dot").status, 0);
    }
}

TEST_F(NetworkPictureTest, SixtyFourAdaptersWrapIntoRowsWithoutOverlap)
{
    expectedDevices = 64;
    plcnet::api::GetNetworkOverview overview = overviewOf("large-64.json", "02:00:00:40:00:09");
    ASSERT_EQ(overview.network().devices_size(), 64);
    // One discovery of the in-process simulator does not always bring every name of so many adapters; the map's
    // layout is the point here, so each gets a name, some longer than a box holds (the title keeps it whole).
    for (int i = 0; i < 64; ++i)
        overview.mutable_network()->mutable_devices(i)->set_user_device_name(
            "Adapter " + std::to_string(i + 1) + (i % 3 == 0 ? " on the third floor, east wing" : ""));
    const std::vector<LocalGroupView> groups = networkView(overview);
    checkTable(groups, 64);
    checkSvg(groups, "large");
    checkDotLayout(groups, 64, 60);
}

} // namespace
