// Whether two paths name one file.
#include "fitting/same_file.h"

#include <sys/stat.h>

bool namesSameFile(const char *a, const char *b) {
    if (a == nullptr || b == nullptr) return false;
    struct stat first;
    struct stat second;
    if (stat(a, &first) != 0 || stat(b, &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
