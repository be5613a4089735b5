// Findings: one problem each, the names of the points it concerns, and how a report prints it.
#ifndef TRILAX_INSPECT_FINDINGS_H
#define TRILAX_INSPECT_FINDINGS_H

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

// ---- Findings ----------------------------------------------------------------------------

// One problem: a short kind ("unreached", "triangle", ...), the points it concerns (one-based,
// the first few and a count of the rest) and one sentence on what it means for the fit.
// `points` holds every point the finding concerns, zero-based, also those the subject only
// counts, for pictures that select them; it is empty for findings about counts.
struct BtFinding {
    std::string kind;
    std::string subject;
    std::string meaning;
    std::vector<int> points;
};

// Writes one finding as "  <kind padded to 14> <subject>: <meaning>\n".
void printFinding(std::ostream &out, const BtFinding &finding);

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

#endif  // TRILAX_INSPECT_FINDINGS_H
