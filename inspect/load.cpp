// Loading files into memory and reading them with the tool's reader, to name the stop line.
#include "inspect/load.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <locale>
#include <ostream>
#include <sstream>

#include "fitting/reader.h"

bool loadParameterText(const std::string &text, const char *name, PointSet &points,
                       std::ostream &messages) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::ostringstream readerMessages;
    if (readParameterFile(in, points, readerMessages) == ReadOutcome::complete) return true;

    // The reader has not moved past the place where it stopped; a failed extraction leaves
    // the stream failed, so clear it before asking for the position.
    in.clear();
    const std::streamoff stop = in.tellg();
    const std::size_t position = stop < 0 ? text.size() : static_cast<std::size_t>(stop);
    messages << name << ":" << lineAt(text, position) << ": " << readerMessages.str();
    return false;
}

bool loadParameterFile(const char *path, PointSet &points, std::ostream &messages) {
    std::ifstream file(path, std::ios::binary);
    std::string text;
    if (file.is_open()) {
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (!file.is_open() || file.bad()) {
        messages << "Couldn't open " << path << "\n";
        return false;
    }
    return loadParameterText(text, path, points, messages);
}

int lineAt(const std::string &text, std::size_t position) {
    std::size_t end = std::min(position, text.size());
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    if (end == 0) return 1;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + (end - 1), '\n'));
}
