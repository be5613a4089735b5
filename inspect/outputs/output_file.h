// Output files of trilax-inspect: creating one, writing it, and the messages when that fails.
#ifndef TRILAX_INSPECT_OUTPUTS_OUTPUT_FILE_H
#define TRILAX_INSPECT_OUTPUTS_OUTPUT_FILE_H

#include <functional>
#include <iosfwd>

// ---- Writing a file ----------------------------------------------------------------------

// Creates the file at `path` (or cuts it to empty), lets `write` fill it, and closes it. True
// when every byte reached the file. Otherwise writes "Couldn't open <path>\n" (and `write` is
// not called) or "Couldn't write <path>\n" to `messages` and returns false; the file may then
// hold part of the output.
bool writeOutputFile(const char *path, std::ostream &messages,
                     const std::function<void(std::ostream &)> &write);

#endif  // TRILAX_INSPECT_OUTPUTS_OUTPUT_FILE_H
