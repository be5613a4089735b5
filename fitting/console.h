// The tool's standard error: a buffer of our own in front of file descriptor 2.
#ifndef TRILAX_FITTING_CONSOLE_H
#define TRILAX_FITTING_CONSOLE_H

// ---- Console buffer ----------------------------------------------------------------------

// Puts a 64 KiB buffer behind std::cerr and turns off its unit buffering, so that long reports
// leave in large writes; the bytes and their order are unchanged. Call once, before the first
// output. Whoever ends the process must call flushConsole() (or std::cerr.flush()) first.
void installConsoleBuffer();

// Writes everything pending in the console buffer to file descriptor 2.
void flushConsole();

#endif  // TRILAX_FITTING_CONSOLE_H
