// Taking a text apart: takeLine and takeToken over a multi-megabyte text, and dedent of an
// indented block, each at two sizes, beside bare std::string_view loops over the same bytes
// that copy out the same pieces.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/string.h"

namespace {

// Lines of 8 to 70 characters of short words, each line indented by `indent` spaces plus a
// varying extra indentation, until the text holds `bytes` characters. Fixed pattern, no
// randomness.
std::string makeText(std::int64_t bytes, int indent) {
    static const char *const words[] = {"alpha", "be", "gamma", "delta", "eps", "zeta", "eta"};
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes) + 80);
    int line = 0;
    while (static_cast<std::int64_t>(text.size()) < bytes) {
        text.append(static_cast<std::size_t>(indent + (line % 3) * 2), ' ');
        const int wordCount = 1 + (line * 7) % 10;
        for (int w = 0; w < wordCount; ++w) {
            if (w > 0) text += ' ';
            text += words[(line + w) % 7];
        }
        text += '\n';
        ++line;
    }
    return text;
}

// ---- Takers --------------------------------------------------------------------------------

const char tokenDelims[] = " \n";

BtStr takeLine(BtStr &rest) {
    return rest.takeLine();
}
BtStr takeToken(BtStr &rest) {
    return rest.takeToken(tokenDelims);
}

// Takes the whole text apart. With `shared` the text is held elsewhere too, as by a caller that
// keeps it, so the rest shares its buffer; otherwise the taker is the text's only holder.
void BM_Take(benchmark::State &state, BtStr (*take)(BtStr &), bool shared) {
    const std::string text = makeText(state.range(0), 0);
    const BtStr source(text.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        BtStr rest = shared ? source : BtStr(text.c_str());
        state.ResumeTiming();
        int pieces = 0;
        for (BtStr piece = take(rest); !piece.isNull(); piece = take(rest))
            ++pieces;
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SplitLinesBaseline(benchmark::State &state) {
    const std::string text = makeText(state.range(0), 0);
    for (auto _ : state) {
        std::string_view rest(text);
        int lines = 0;
        while (!rest.empty()) {
            const std::size_t feed = rest.find('\n');
            const std::size_t end = feed == std::string_view::npos ? rest.size() : feed;
            std::string line(rest.substr(0, end));
            benchmark::DoNotOptimize(line.data());
            rest.remove_prefix(feed == std::string_view::npos ? end : end + 1);
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SplitTokensBaseline(benchmark::State &state) {
    const std::string text = makeText(state.range(0), 0);
    for (auto _ : state) {
        std::string_view rest(text);
        int tokens = 0;
        for (;;) {
            const std::size_t first = rest.find_first_not_of(tokenDelims);
            if (first == std::string_view::npos) break;
            rest.remove_prefix(first);
            const std::size_t end = std::min(rest.find_first_of(tokenDelims), rest.size());
            std::string token(rest.substr(0, end));
            benchmark::DoNotOptimize(token.data());
            rest.remove_prefix(end);
            ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- dedent --------------------------------------------------------------------------------

void BM_Dedent(benchmark::State &state) {
    const std::string text = makeText(state.range(0), 8);
    const BtStr source(text.c_str());
    for (auto _ : state) {
        BtStr block(source);
        block.dedent();
        benchmark::DoNotOptimize(block.buf);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// One pass for the common run of spaces, then one copy of every line without it: the bare
// work of a dedent whose indentation is one run of one character.
void BM_DedentBaseline(benchmark::State &state) {
    const std::string text = makeText(state.range(0), 8);
    for (auto _ : state) {
        const std::string_view all(text);
        std::size_t common = std::string_view::npos;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            if (end == std::string_view::npos) end = all.size();
            const std::size_t run = all.substr(at, end - at).find_first_not_of(' ');
            if (run != std::string_view::npos && run < common) common = run;
            at = end + 1;
        }
        std::string out;
        out.reserve(all.size());
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            if (end == std::string_view::npos) end = all.size();
            const std::string_view line = all.substr(at, end - at);
            if (!out.empty()) out += '\n';
            if (line.size() > common) out.append(line.substr(common));
            at = end + 1;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr std::int64_t megabyte = 1 << 20;

BENCHMARK_CAPTURE(BM_Take, lineShared, takeLine, true)
    ->Arg(megabyte)
    ->Arg(10 * megabyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Take, linePrivate, takeLine, false)
    ->Arg(megabyte)
    ->Arg(10 * megabyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitLinesBaseline)->Arg(megabyte)->Arg(10 * megabyte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Take, tokenShared, takeToken, true)
    ->Arg(megabyte)
    ->Arg(10 * megabyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Take, tokenPrivate, takeToken, false)
    ->Arg(megabyte)
    ->Arg(10 * megabyte)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitTokensBaseline)->Arg(megabyte)->Arg(10 * megabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dedent)->Arg(megabyte / 10)->Arg(megabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DedentBaseline)->Arg(megabyte / 10)->Arg(megabyte)->Unit(benchmark::kMillisecond);

}  // namespace
