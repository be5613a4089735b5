// trilax: fits point positions to required distances. The command line lives here, and the
// one table that maps every outcome to the exit status and to how the process ends.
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
                           "trilax " TRILAX_VERSION "\n"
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
    if (context == nullptr) return;
    startProgress(*static_cast<FitProgress *>(context), steadySeconds());
    catchInterrupt();  // Ctrl-C leaves no half status line
}

void finishFit(void *context) {
    if (context == nullptr) return;
    endProgress(*static_cast<FitProgress *>(context));
    releaseInterrupt();
}

// A run with the status line on a terminal, and with the reports alone elsewhere.
RunOutcome fitOnConsole(const char *inputPath, const char *resultPath, RunHoldings &held) {
    RunHooks hooks;
    hooks.beforeFit = beginFit;
    hooks.afterFit = finishFit;
    FitProgress progress;
    PassObserver observer;
    if (errorIsTerminal()) {
        progress.console = &std::cerr;
        observer = progressObserver(progress);
        hooks.context = &progress;
        hooks.observer = &observer;
    }
    return runFit(inputPath, resultPath, std::cerr, held, hooks);
}

// How the process ends: by exit() at once, leaving what the run holds (the open input, the
// point set, the positions) unreleased, or by returning from main, which releases them in
// reverse order of creation.
enum class Way { exitAtOnce, returnFromMain };

struct Ending {
    int status;
    Way way;
};

// The one table from every outcome to the exit status and the way the process ends.
Ending endingOf(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::done: return Ending{0, Way::returnFromMain};
    case RunOutcome::usage: return Ending{1, Way::exitAtOnce};
    case RunOutcome::cannotOpenInput: return Ending{1, Way::exitAtOnce};
    case RunOutcome::resultIsInput: return Ending{1, Way::returnFromMain};
    case RunOutcome::readError: return Ending{1, Way::returnFromMain};
    case RunOutcome::unknownItem: return Ending{1, Way::exitAtOnce};
    case RunOutcome::incomplete: return Ending{1, Way::returnFromMain};
    case RunOutcome::cannotOpenResult: return Ending{1, Way::exitAtOnce};
    case RunOutcome::cannotWriteResult: return Ending{1, Way::returnFromMain};
    }
    return Ending{1, Way::returnFromMain};
}

}  // namespace

int main(int argc, char **argv) {
    installConsoleBuffer();
    RunHoldings held;  // here, so that an end at once leaves it unreleased
    RunOutcome outcome = RunOutcome::usage;
    if (argc == 3) {
        outcome = fitOnConsole(argv[1], argv[2], held);
    } else if (argc == 2 && std::strcmp(argv[1], "-v") == 0) {
        std::cerr << versionText;
        outcome = RunOutcome::done;
    } else if (argc == 2 && std::strcmp(argv[1], "-changes") == 0) {
        const BtStr log(changeLog);
        log.print(std::cerr);
        outcome = RunOutcome::done;
    } else {
        std::cerr << usageText;
    }

    const Ending ending = endingOf(outcome);
    flushConsole();
    if (ending.way == Way::exitAtOnce) std::exit(ending.status);
    return ending.status;
}
