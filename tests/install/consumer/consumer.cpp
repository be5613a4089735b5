// Uses the installed support library the way an outside program would.
#include <iostream>

#include "support/arrays.h"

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
    std::cout << copy.count << " squares, sum " << sum << "\n";
    return 0;
}
