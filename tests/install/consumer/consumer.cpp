// Uses the installed support library the way an outside program would: the header-only
// arrays, the string class and a C-level function from the compiled archive.
#include <iostream>

#include "support/arrays.h"
#include "support/string.h"
#include "support/system.h"

int main() {
    BtDArray<int> squares(3);
    for (int i = 0; i < squares.count; ++i)
        squares[i] = (i + 1) * (i + 1);
    squares.append(16);

    BtDArray<int> copy;
    copy = squares;
    int sum = 0;
    for (int i = 0; i < copy.count; ++i)
        sum += copy[i];

    char line[32];
    btFormat(line, sizeof line, "%d squares, sum %d", copy.count, sum);

    // A copy shares the text until one of them changes it.
    BtStr text;
    text.format("%s", line);
    BtStr loud(text);
    loud.toUpper();
    std::cout << text.c_str() << "\n" << loud.c_str() << "\n";
    return 0;
}
