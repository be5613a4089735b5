// trilax: fits point positions to required distances. The command line, the order of the run
// and every exit status live here, and nowhere else.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "fitting/console.h"
#include "fitting/progress.h"
#include "fitting/run.h"
#include "support/string.h"

namespace {

const char usageText[] = "\nUsage: trilax <input params> <output params>\n\n";

const char versionText[] = "\n"
                           "trilax 0.1.2\n"
                           "Fits the positions of points in space to required distances.\n"
                           "Copyright (C) 2014-2026 the trilax developers.\n"
                           "Released under the MIT licence; see the LICENSE file.\n"
                           "This is free software: you may change and share it.\n"
                           "There is NO WARRANTY, to the extent permitted by law.\n"
                           "\n";

const char changeLog[] = "2024-10-14: Version 0.1.2\n"
                         "            Added -changes option.\n"
                         "            Fixed a crash when specifying an invalid point\n"
                         "            for x, y, z, d, or e parameters.\n"
                         "2014-10-08: Version 0.1.1\n";

// The context of the fit hooks is the status line, or null when standard error is not a
// terminal and nothing but the reports may be written.
void beginFit(void *context) {
    flushConsole();  // the first listing shows while the fit runs
    if (context != nullptr) startProgress(*static_cast<FitProgress *>(context), steadySeconds());
}

void finishFit(void *context) {
    if (context != nullptr) endProgress(*static_cast<FitProgress *>(context));
}

// Ends the process without releasing anything; only the console is flushed.
[[noreturn]] void endAtOnce(void *, int status) {
    flushConsole();
    std::exit(status);
}

}  // namespace

int main(int argc, char **argv) {
    installConsoleBuffer();
    int status = 1;
    if (argc == 3) {
        RunHooks hooks;
        hooks.beforeFit = beginFit;
        hooks.afterFit = finishFit;
        hooks.endAtOnce = endAtOnce;
        FitProgress progress;
        PassObserver observer;
        if (errorIsTerminal()) {
            progress.console = &std::cerr;
            observer = progressObserver(progress);
            hooks.context = &progress;
            hooks.observer = &observer;
        }
        status = runFit(argv[1], argv[2], std::cerr, hooks).status;
    } else if (argc == 2 && std::strcmp(argv[1], "-v") == 0) {
        std::cerr << versionText;
        status = 0;
    } else if (argc == 2 && std::strcmp(argv[1], "-changes") == 0) {
        const BtStr log(changeLog);
        log.print(std::cerr);
        status = 0;
    } else {
        std::cerr << usageText;
        endAtOnce(nullptr, 1);
    }
    flushConsole();
    return status;
}
