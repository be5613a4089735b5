#include <expat.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

#include "inspect/load.h"
#include "inspect/svg.h"

namespace {

// What an XML parser saw in a document: whether it is well-formed, how many elements of each
// name it holds, all character data, and the root's attributes.
struct Parsed {
    bool wellFormed = false;
    std::map<std::string, int> elements;
    std::string text;
    std::map<std::string, std::string> rootAttributes;
};

void XMLCALL startElement(void *data, const XML_Char *name, const XML_Char **attributes) {
    Parsed &parsed = *static_cast<Parsed *>(data);
    if (parsed.elements.empty())
        for (int i = 0; attributes[i] != nullptr; i += 2)
            parsed.rootAttributes[attributes[i]] = attributes[i + 1];
    ++parsed.elements[name];
}

void XMLCALL characters(void *data, const XML_Char *text, int length) {
    static_cast<Parsed *>(data)->text.append(text, length);
}

Parsed parseXml(const std::string &document) {
    Parsed parsed;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &parsed);
    XML_SetStartElementHandler(parser, startElement);
    XML_SetCharacterDataHandler(parser, characters);
    parsed.wellFormed =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return parsed;
}

struct Drawn {
    PointSet points;
    std::string svg;
};

void draw(const std::string &parameters, const std::string &title, Drawn &out) {
    std::ostringstream messages;
    EXPECT_TRUE(loadParameterText(parameters, "test.par", out.points, messages));
    std::ostringstream svg;
    drawSvg(svg, BtDrawing{out.points.dists, out.points.coords, out.points.known, title,
                           "starting positions"});
    out.svg = svg.str();
}

// A chain of `count` points one apart along x, point 1 fixed, each linked to the next at its
// length 1, except the last link, whose required length is `worst` short of it.
std::string chain(int count, double worst) {
    std::string text = std::to_string(count) + "\nx 1 0\ny 1 0\nz 1 0\n";
    for (int i = 2; i <= count; ++i)
        text += "e " + std::to_string(i) + " " + std::to_string(i - 1) + " 0 0\n";
    for (int i = 1; i < count; ++i)
        text += "d " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
                (i + 1 == count ? std::to_string(1.0 - worst) : std::string("1")) + "\n";
    return text;
}

}  // namespace

TEST(DrawSvg, SmallNetworkIsWellFormedWithThreeViews) {
    Drawn drawn;
    draw("4\nx 1 0\ny 1 0\nz 1 0\nx 2 1\ne 2 1 0 0\ne 3 0 1 0\ne 4 0 0 1\n"
         "d 1 2 1\nd 1 3 1.5\nd 1 4 0.5\nd 2 3 1.41421\nd 4 4 1\n",
         "net <&> \"a\"", drawn);
    const Parsed parsed = parseXml(drawn.svg);
    ASSERT_TRUE(parsed.wellFormed) << drawn.svg;
    EXPECT_EQ("http://www.w3.org/2000/svg", parsed.rootAttributes.at("xmlns"));
    EXPECT_EQ("1.1", parsed.rootAttributes.at("version"));
    EXPECT_EQ(3 * 4, parsed.elements.at("line"));  // four links (the self-distance is left out)
    // Per view: one fully fixed and one partly fixed square, two free dots; plus the legend's
    // marks and frames (3 panel frames, 2 legend squares, colour bar, background).
    EXPECT_EQ(3 * 2 + 3 + 2 + 1 + 1, parsed.elements.at("rect"));
    EXPECT_EQ(3 * 2 + 1, parsed.elements.at("circle"));
    EXPECT_NE(std::string::npos, parsed.text.find("trilax-inspect: net <&> \"a\""));
    EXPECT_NE(std::string::npos, parsed.text.find("x-y (x right, y up)"));
    EXPECT_NE(std::string::npos, parsed.text.find("x-z (x right, z up)"));
    EXPECT_NE(std::string::npos, parsed.text.find("y-z (y right, z up)"));
    // Residuals 0, -0.5, +0.5, 0: the worst two are labelled in every view.
    EXPECT_NE(std::string::npos, parsed.text.find("1-3: -0.5"));
    EXPECT_NE(std::string::npos, parsed.text.find("1-4: +0.5"));
    EXPECT_NE(std::string::npos, parsed.text.find("-0.5 (too short)"));
    EXPECT_EQ(std::string::npos, parsed.text.find("Thinned"));
}

TEST(DrawSvg, LargeNetworkIsThinnedAndSaysSo) {
    Drawn drawn;
    draw(chain(5001, 3.0), "chain", drawn);
    const Parsed parsed = parseXml(drawn.svg);
    ASSERT_TRUE(parsed.wellFormed);
    EXPECT_EQ(3 * svgLinkLimit, parsed.elements.at("line"));
    EXPECT_NE(std::string::npos,
              parsed.text.find("Thinned: 2000 of 5000 links drawn (the largest residuals), "
                               "1667 of 5001 points."));
    // The worst link is among those drawn and labelled.
    EXPECT_NE(std::string::npos, parsed.text.find("5000-5001: +3"));
}

TEST(DrawSvg, NamesOutsidePrintableAsciiStayWellFormed) {
    Drawn drawn;
    draw("1\ne 1 0 0 0\n", std::string("caf\xc3\xa9\x01.par"), drawn);
    const Parsed parsed = parseXml(drawn.svg);
    ASSERT_TRUE(parsed.wellFormed);
    EXPECT_NE(std::string::npos, parsed.text.find("caf???.par"));
}
