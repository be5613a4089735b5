// The status line a long fit shows on a terminal: pass count, mean squared error, step factor
// and elapsed time, redrawn in place and erased before the reports go on.
#ifndef TRILAX_FITTING_PROGRESS_H
#define TRILAX_FITTING_PROGRESS_H

#include <iosfwd>

#include "fitting/relax.h"

// ---- Status line -------------------------------------------------------------------------

// Seconds from the start of the fit before the line first shows, and between two redraws.
constexpr double progressDelay = 1.0;
constexpr double progressInterval = 0.25;

// One fit's status line. Times are seconds on any steady clock; the caller supplies them.
struct FitProgress {
    std::ostream *console = nullptr;  // a terminal's stream, with nothing pending during the fit
    int columns = 0;                  // terminal width; 0 when unknown
    double startSeconds = 0.0;        // when the fit started
    double nextDrawSeconds = 0.0;     // no draw before this time
    bool shown = false;               // a line is on the screen now
    int passesPerClockRead = 1;       // the observer's clock-reading stride (see progressObserver)
    int passesUntilClockRead = 1;
    double lastClockSeconds = 0.0;
};

// Starts the clock of a fit at `now`; nothing is shown until progressDelay has passed.
void startProgress(FitProgress &progress, double now);

// Called after a pass. Draws the line when `now` is at least progressDelay after the start and
// progressInterval after the previous draw, and writes nothing otherwise. A draw goes back to
// the start of the line with "\r", writes the text and clears the rest of the line with
// "\033[K", then flushes; the text is cut to columns - 1 characters so that it never wraps (no
// draw at all when columns is 1). The stream's formatting state is left as it was.
void showProgress(FitProgress &progress, int pass, float mean, float stepFactor, double now);

// Erases the line ("\r\033[K", flushed) when one is shown, leaving the cursor at the start of
// an empty line; writes nothing otherwise.
void endProgress(FitProgress &progress);

// ---- On the tool's terminal --------------------------------------------------------------

// True when file descriptor 2 is a terminal.
bool errorIsTerminal();

// Seconds on the steady clock.
double steadySeconds();

// While a fit shows its status line, Ctrl-C (SIGINT) erases the line ("\r\033[K", written
// straight to file descriptor 2), then ends the process by the signal's default action, as if
// it had not been caught: the parent sees death by SIGINT, and nothing else is written.
// catchInterrupt() installs that for the calling process, unless SIGINT is ignored, which it
// then stays; releaseInterrupt() puts back the action it found.
void catchInterrupt();
void releaseInterrupt();

// An observer that feeds `progress` (which must outlive the fit) from the steady clock and
// keeps its width up to date from file descriptor 2. It reads the clock only every few passes,
// often enough for a draw to be at most a few milliseconds late, so that short passes do not
// pay for the clock.
PassObserver progressObserver(FitProgress &progress);

#endif  // TRILAX_FITTING_PROGRESS_H
