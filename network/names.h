// How texts name points, pairs and lists of them, and write numbers: shared by the messages of
// the least-squares layer and the reports of the tools.
#ifndef TRILAX_NETWORK_NAMES_H
#define TRILAX_NETWORK_NAMES_H

#include <initializer_list>
#include <string>
#include <vector>

// ---- Names -------------------------------------------------------------------------------

// The word every report and picture writes where a figure is not a finite number (an
// overflow, an infinite length read from the file, nothing to divide by).
constexpr char undefinedFigure[] = "undefined";

// `value` written by the printf `format` that takes one double ("%g", "%.4g"), for the
// numbers in findings' texts and the report's tables; undefinedFigure when it is not a finite
// number. At most 39 characters.
std::string formatted(const char *format, double value);

// A point as reports name it: its one-based number, "1" for index 0.
std::string pointName(int index);

// A pair of points as reports name it, in the order given: "1<->2" for indices 0 and 1.
std::string pairName(int first, int second);

// ---- Subjects ----------------------------------------------------------------------------

// How many names a finding's subject lists before it says "and N more".
constexpr int subjectNames = 8;

// Collects names for a finding's subject: the first subjectNames in full, then only a count,
// so "1, 4, 7" or "1, 2, 3, 4, 5, 6, 7, 8 and 12 more". Empty when nothing was added. Each name
// may bring the zero-based points it stands for; points() gives them all, in the order added
// and without repeats.
class BtSubjectList {
  public:
    void add(const std::string &name, std::initializer_list<int> namedPoints = {});
    int count() const { return total; }
    std::string text() const;
    std::vector<int> points() const;

  private:
    std::string names;
    int total = 0;
    std::vector<int> members;
};

#endif  // TRILAX_NETWORK_NAMES_H
