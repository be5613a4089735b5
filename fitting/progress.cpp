// The status line of a long fit, drawn with a carriage return and an erase-to-end-of-line.
#include "fitting/progress.h"

#include <cstdio>
#include <ostream>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

// The observer's clock-reading stride aims at one reading every 2 to 10 milliseconds.
constexpr double fastestClockRead = 0.002;
constexpr double slowestClockRead = 0.010;
constexpr int maxPassesPerClockRead = 1 << 20;

const char eraseToEnd[] = "\033[K";
const char eraseLine[] = "\r\033[K";

struct sigaction interruptBefore;  // the action catchInterrupt() replaced

// Only async-signal-safe calls. The line is erased whether or not one shows: on the empty line
// under "Fitting:" the erase changes nothing but the terminal's echo of the key. SIGINT stays
// blocked until the handler returns, and then the restored default action ends the process.
void eraseAndEnd(int signal) {
    const ssize_t written = write(2, eraseLine, sizeof eraseLine - 1);
    (void)written;  // nothing is left to do about a failed write
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

int terminalColumns() {
    winsize size{};
    if (ioctl(2, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void passDone(void *context, int pass, float mean, float stepFactor) {
    FitProgress &progress = *static_cast<FitProgress *>(context);
    if (--progress.passesUntilClockRead > 0) return;
    const double now = steadySeconds();
    const double sinceLastRead = now - progress.lastClockSeconds;
    if (sinceLastRead < fastestClockRead && progress.passesPerClockRead < maxPassesPerClockRead)
        progress.passesPerClockRead *= 2;
    else if (sinceLastRead > slowestClockRead && progress.passesPerClockRead > 1)
        progress.passesPerClockRead /= 2;
    progress.passesUntilClockRead = progress.passesPerClockRead;
    progress.lastClockSeconds = now;
    if (now < progress.nextDrawSeconds) return;
    progress.columns = terminalColumns();
    showProgress(progress, pass, mean, stepFactor, now);
}

}  // namespace

void startProgress(FitProgress &progress, double now) {
    progress.startSeconds = now;
    progress.nextDrawSeconds = now + progressDelay;
    progress.lastClockSeconds = now;
    progress.passesPerClockRead = 1;
    progress.passesUntilClockRead = 1;
}

void showProgress(FitProgress &progress, int pass, float mean, float stepFactor, double now) {
    if (now < progress.nextDrawSeconds) return;
    progress.nextDrawSeconds = now + progressInterval;
    const long seconds = static_cast<long>(now - progress.startSeconds);
    char text[160];
    int length = std::snprintf(
        text, sizeof text, "pass %d  mean squared error %g  step factor %g  %ld:%02ld", pass,
        static_cast<double>(mean), static_cast<double>(stepFactor), seconds / 60, seconds % 60);
    if (length < 0) return;
    if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
    if (progress.columns > 0 && length > progress.columns - 1) length = progress.columns - 1;
    if (length <= 0) return;  // a one-column terminal: nothing fits without wrapping
    std::ostream &console = *progress.console;
    console.put('\r');
    console.write(text, length);
    console.write(eraseToEnd, sizeof eraseToEnd - 1);
    console.flush();
    progress.shown = true;
}

void endProgress(FitProgress &progress) {
    if (!progress.shown) return;
    std::ostream &console = *progress.console;
    console.write(eraseLine, sizeof eraseLine - 1);
    console.flush();
    progress.shown = false;
}

bool errorIsTerminal() {
    return isatty(2) == 1;
}

double steadySeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void catchInterrupt() {
    sigaction(SIGINT, nullptr, &interruptBefore);
    if (interruptBefore.sa_handler == SIG_IGN) return;  // ignored by whoever started the tool
    struct sigaction caught {};
    caught.sa_handler = eraseAndEnd;
    sigemptyset(&caught.sa_mask);
    sigaction(SIGINT, &caught, nullptr);
}

void releaseInterrupt() {
    sigaction(SIGINT, &interruptBefore, nullptr);
}

PassObserver progressObserver(FitProgress &progress) {
    PassObserver observer;
    observer.passDone = passDone;
    observer.context = &progress;
    return observer;
}
