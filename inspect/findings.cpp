// Findings and the names they use.
#include "inspect/findings.h"

#include <cstdio>
#include <ostream>

void printFinding(std::ostream &out, const BtFinding &finding) {
    char kind[32];
    std::snprintf(kind, sizeof kind, "  %-14s ", finding.kind.c_str());
    out << kind << finding.subject << ": " << finding.meaning << "\n";
}

std::string pointName(int index) {
    return std::to_string(index + 1);
}

std::string pairName(int first, int second) {
    return pointName(first) + "<->" + pointName(second);
}

void BtSubjectList::add(const std::string &name) {
    if (total < subjectNames) {
        if (total > 0) names += ", ";
        names += name;
    }
    ++total;
}

std::string BtSubjectList::text() const {
    if (total <= subjectNames) return names;
    return names + " and " + std::to_string(total - subjectNames) + " more";
}
