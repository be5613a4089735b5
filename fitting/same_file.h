// Whether two paths name one file, for the commands that must never write over an input.
#ifndef TRILAX_FITTING_SAME_FILE_H
#define TRILAX_FITTING_SAME_FILE_H

// ---- Same file ---------------------------------------------------------------------------

// True when both paths exist and name the same file (the same device and inode), however they
// are spelled: the same text, "./" before it, an absolute path, a symbolic link to it (links
// are followed) or a hard link. False when either path does not exist or cannot be looked at
// (a missing folder, no search permission), and when either is null. Looks at the paths as
// they are at the call; it opens nothing and never ends the process.
bool namesSameFile(const char *a, const char *b);

#endif  // TRILAX_FITTING_SAME_FILE_H
