#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "inspect/precision_options.h"

namespace {

// The problem a parser returned, or "" for none.
std::string problemText(const char *problem) {
    return problem != nullptr ? problem : "";
}

const char sigmaMalformed[] = "--sigma needs A or A,B (a length and parts per million), not";

}  // namespace

TEST(ParseSigmaValue, TakesAConstantAndPartsPerMillion) {
    const struct {
        const char *text;
        const char *problem;  // "" when accepted
        double constant, ppm;
    } rows[] = {
        {"0.002", "", 0.002, 0.0},
        {"0.002,2", "", 0.002, 2.0},
        {"0,5", "", 0.0, 5.0},
        {"1e-3,0", "", 0.001, 0.0},
        {"0", "--sigma needs A or B above 0, not", 0, 0},
        {"0,0", "--sigma needs A or B above 0, not", 0, 0},
        {"-1", "--sigma takes no negative value, not", 0, 0},
        {"1,-2", "--sigma takes no negative value, not", 0, 0},
        {"", sigmaMalformed, 0, 0},
        {"1,", sigmaMalformed, 0, 0},
        {",1", sigmaMalformed, 0, 0},
        {"1,2,3", sigmaMalformed, 0, 0},
        {" 1", sigmaMalformed, 0, 0},
        {"1mm", sigmaMalformed, 0, 0},
        {"inf", sigmaMalformed, 0, 0},
        {"nan", sigmaMalformed, 0, 0},
        {"0x10", sigmaMalformed, 0, 0},
        {"1e999", sigmaMalformed, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        BtSigmaModel sigma{false, -7.0, -7.0};
        EXPECT_EQ(row.problem, problemText(parseSigmaValue(row.text, sigma)));
        const bool accepted = *row.problem == '\0';
        EXPECT_EQ(accepted, sigma.given);
        EXPECT_EQ(accepted ? row.constant : -7.0, sigma.constant);
        EXPECT_EQ(accepted ? row.ppm : -7.0, sigma.ppm);
    }
}

TEST(ParseConfidenceValue, TakesNumbersStrictlyBetweenZeroAndOne) {
    const char problem[] = "--confidence needs a number above 0 and below 1, not";
    const struct {
        const char *text;
        const char *problem;
        double value;
    } rows[] = {
        {"0.95", "", 0.95},   {"0.5", "", 0.5},  {".999", "", 0.999},
        {"0", problem, 0},    {"1", problem, 0}, {"95", problem, 0},
        {"-0.5", problem, 0}, {"", problem, 0},  {"0.9x", problem, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        double value = -1.0;
        EXPECT_EQ(row.problem, problemText(parseConfidenceValue(row.text, value)));
        EXPECT_EQ(*row.problem == '\0' ? row.value : -1.0, value);
    }
}

TEST(ParseMemoryValue, TakesBytesWithBinarySuffixes) {
    const char problem[] =
        "--max-memory needs a whole number of bytes above 0, optionally with K, M or G, not";
    const struct {
        const char *text;
        const char *problem;
        std::uint64_t bytes;
    } rows[] = {
        {"1000", "", 1000},
        {"4K", "", 4096},
        {"3m", "", 3145728},
        {"2G", "", 2147483648u},
        {"18446744073709551615", "", UINT64_MAX},
        {"17179869183G", "", 17179869183ull << 30},
        {"17179869184G", problem, 0},
        {"18446744073709551616", problem, 0},
        {"0", problem, 0},
        {"0K", problem, 0},
        {"", problem, 0},
        {"G", problem, 0},
        {"1.5G", problem, 0},
        {"2GB", problem, 0},
        {"-1", problem, 0},
        {"2 G", problem, 0},
        {"2T", problem, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        std::uint64_t bytes = 7;
        EXPECT_EQ(row.problem, problemText(parseMemoryValue(row.text, bytes)));
        EXPECT_EQ(*row.problem == '\0' ? row.bytes : 7u, bytes);
    }
}

TEST(ParsePrecisionValue, TakesFullOrNone) {
    bool enabled = false;
    EXPECT_EQ(nullptr, parsePrecisionValue("full", enabled));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(nullptr, parsePrecisionValue("none", enabled));
    EXPECT_FALSE(enabled);
    for (const char *text : {"", "None", "off", "full "}) {
        SCOPED_TRACE(text);
        enabled = true;
        EXPECT_EQ(std::string("--precision takes full or none, not"),
                  problemText(parsePrecisionValue(text, enabled)));
        EXPECT_TRUE(enabled);
    }
}

TEST(DefaultMaxMemory, IsHalfThePhysicalMemory) {
    std::ifstream info("/proc/meminfo");
    std::string name;
    std::uint64_t kibibytes = 0;
    while (info >> name && name != "MemTotal:")
        info.ignore(1000, '\n');
    ASSERT_TRUE(info >> kibibytes);
    EXPECT_NEAR(double(kibibytes) * 512.0, double(defaultMaxMemory()), 0.01 * kibibytes * 512.0);
}
