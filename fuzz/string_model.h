// A plain model of BtStr for the string fuzz target: a std::string and a null flag, and what
// each operation of the target should make of it, worked out with the standard library alone.
#ifndef TRILAX_FUZZ_STRING_MODEL_H
#define TRILAX_FUZZ_STRING_MODEL_H

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// ---- The model ---------------------------------------------------------------------------

// A string's expected state: null, or a text.
struct Model {
    bool null = true;
    std::string text;
};

inline Model nullModel() {
    return Model();
}

inline Model textModel(const std::string &text) {
    Model m;
    m.null = false;
    m.text = text;
    return m;
}

// Whitespace of the C locale, the only characters the target's alphabet holds that BtStr's
// classes count as whitespace.
inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ---- What the operations make of it -------------------------------------------------------

// erase(pos, count).
inline void modelErase(Model &m, int pos, int count) {
    m.text.erase(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
}

// setLength(n): cut, or padded with spaces.
inline void modelSetLength(Model &m, int n) {
    m.text.resize(static_cast<std::size_t>(n), ' ');
}

// mid(pos, count): a count of 0 or below gives the whole string.
inline Model modelMid(const Model &m, int pos, int count) {
    if (count <= 0) return m;
    Model r = textModel(static_cast<std::size_t>(pos) < m.text.size()
                            ? m.text.substr(static_cast<std::size_t>(pos))
                            : std::string());
    modelSetLength(r, count);
    return r;
}

// True when `c` is one of `delims`.
inline bool hasDelim(const std::string &delims, char c) {
    return delims.find(c) != std::string::npos;
}

// The first token of `t`: its position and length, or false.
inline bool modelToken(const std::string &t, const std::string &delims, std::size_t &pos,
                       std::size_t &length) {
    std::size_t i = 0;
    while (i < t.size() && hasDelim(delims, t[i]))
        ++i;
    if (i == t.size()) return false;
    std::size_t j = i;
    while (j < t.size() && !hasDelim(delims, t[j]))
        ++j;
    pos = i;
    length = j - i;
    return true;
}

// dedent(): one run of one whitespace character off every non-empty line, as long as all
// share one; a null model gives "".
inline std::string modelDedent(const Model &m) {
    if (m.null) return std::string();
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t feed = m.text.find('\n', from);
        if (feed == std::string::npos) {
            lines.push_back(m.text.substr(from));
            break;
        }
        lines.push_back(m.text.substr(from, feed - from));
        from = feed + 1;
    }
    for (;;) {
        const std::string *first = nullptr;
        for (const std::string &line : lines)
            if (!line.empty() && first == nullptr) first = &line;
        if (first == nullptr || !isSpace((*first)[0])) break;
        const char c = (*first)[0];
        std::size_t least = std::string::npos;
        for (const std::string &line : lines) {
            if (line.empty()) continue;
            std::size_t k = 0;
            while (k < line.size() && line[k] == c)
                ++k;
            least = std::min(least, k);
        }
        if (least == 0) break;
        for (std::string &line : lines)
            if (!line.empty()) line.erase(0, least);
    }
    std::string joined;
    for (const std::string &line : lines) {
        if (!joined.empty()) joined += '\n';
        joined += line;
    }
    return joined;
}

#endif  // TRILAX_FUZZ_STRING_MODEL_H
