// Checks that each file named on the command line is well-formed XML; prints the first error.
#include <expat.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char **argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (!file ||
            XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK) {
            std::cerr << argv[i] << ":" << XML_GetCurrentLineNumber(parser) << ": "
                      << XML_ErrorString(XML_GetErrorCode(parser)) << "\n";
            status = 1;
        }
        XML_ParserFree(parser);
    }
    return status;
}
