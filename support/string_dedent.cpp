// BtStr: removal of common indentation, and the element hooks of arrays of strings.
#include <cstring>
#include <new>

#include "support/arrays.h"
#include "support/char_class_internal.h"
#include "support/string.h"

namespace {

// Strips one run of one whitespace character from every non-empty line, as long as all of
// them begin with at least one of it. False when there was nothing to strip.
bool stripOneRun(BtDArray<BtStr> &lines) {
    char indent = '\0';
    int common = -1;
    for (int i = 0; i < lines.count; ++i) {
        const BtStr &line = lines[i];
        if (line == "") continue;
        const char *text = line.c_str();
        if (common < 0) {
            indent = text[0];
            if (!btIsSpace(indent, BtHighBytes::asSigned)) return false;
        }
        int run = 0;
        while (text[run] == indent)
            ++run;
        if (common < 0 || run < common) common = run;
        if (common == 0) return false;
    }
    if (common <= 0) return false;  // no non-empty line
    for (int i = 0; i < lines.count; ++i) {
        BtStr &line = lines[i];
        if (line == "") continue;
        line = line.right(static_cast<int>(line.length()) - common);
    }
    return true;
}

}  // namespace

// ---- Indentation removal -------------------------------------------------------------------

BtStr &BtStr::dedent() {
    BtDArray<BtStr> lines;
    BtStr rest(*this);
    for (;;) {
        const BtStr line = rest.takeLine();
        if (line.isNull()) break;
        lines.append(line);
    }
    while (stripOneRun(lines)) {
    }

    // The joined text is sized first and filled once: appending line by line would copy the
    // growing text at every reallocation of its exact-fit buffer. Lines count as C texts, as
    // appending them would.
    std::uint64_t total = 0;
    bool anyText = false;
    for (int i = 0; i < lines.count; ++i) {
        const std::uint64_t lineLength = std::strlen(lines[i].c_str());
        if (anyText) ++total;  // the separating line feed
        total += lineLength;
        if (lineLength > 0) anyText = true;
    }
    BtStr joined("", static_cast<int>(total));
    char *out = joined.buf->text;
    anyText = false;
    for (int i = 0; i < lines.count; ++i) {
        const std::uint64_t lineLength = std::strlen(lines[i].c_str());
        if (anyText) *out++ = '\n';
        std::memcpy(out, lines[i].c_str(), lineLength);
        out += lineLength;
        if (lineLength > 0) anyText = true;
    }
    share(joined);
    return *this;
}

// ---- Arrays of strings ---------------------------------------------------------------------

void BtArrayElements<BtStr>::release(BtStr *items, int n) {
    for (int i = 0; i < n; ++i)
        items[i].makeNull();
}

void BtArrayElements<BtStr>::prepare(BtStr *items, int n) {
    for (int i = 0; i < n; ++i)
        new (items + i) BtStr();
}

void BtArrayElements<BtStr>::copy(BtStr *target, const BtStr *source, int n) {
    for (int i = 0; i < n; ++i)
        target[i] = source[i];
}
