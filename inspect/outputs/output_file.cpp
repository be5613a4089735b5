// Output files: one place for opening, closing and the two messages.
#include "inspect/outputs/output_file.h"

#include <fstream>
#include <ostream>

bool writeOutputFile(const char *path, std::ostream &messages,
                     const std::function<void(std::ostream &)> &write) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        messages << "Couldn't open " << path << "\n";
        return false;
    }
    write(file);
    file.close();
    if (file.fail()) {
        messages << "Couldn't write " << path << "\n";
        return false;
    }
    return true;
}
