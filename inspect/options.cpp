// Command-line parsing and the help and version texts of trilax-inspect.
#include "inspect/options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

const char helpText[] =
    "Usage: trilax-inspect [options] PARAMETER-FILE [RESULT-FILE]\n"
    "\n"
    "Checks a trilax parameter file for what keeps a fit from being sound and, given the\n"
    "result file of a fit, lists the residual of every distance. The report goes to standard\n"
    "output, messages to standard error. Points are numbered from 1, as in the files.\n"
    "\n"
    "Options:\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "      --top N          list the N largest residuals (default 20)\n"
    "      --all            list every residual\n"
    "      --outlier-k K    flag a residual as an outlier when its absolute value exceeds\n"
    "                       K times the robust spread of all residuals (default 3)\n"
    "      --export FORMAT  write the points and the distances as links in FORMAT:\n"
    "                       csv, xyz, pdb, ply or vtk; needs -o\n"
    "  -o, --output FILE    the file --export writes\n"
    "      --svg FILE       draw the network in three views (x-y, x-z, y-z) as SVG\n"
    "      --strict         exit with status 2 when a check finds a problem\n"
    "\n"
    "A long option takes its value after a blank or an equals sign (--top=5), -o after a\n"
    "blank or directly (-oout.ply); options may stand anywhere, and -- ends them.\n"
    "\n"
    "Checks: counts; points no distance reaches; groups of connected points and whether\n"
    "their fixed coordinates pin them; points held by fewer distances than they have free\n"
    "coordinates; free coordinates against distances; fixed points on one plane; pairs\n"
    "given twice with different lengths; self-distances; zero or negative lengths; fixed\n"
    "pairs whose positions disagree with their length (by more than 0.01%); triangles\n"
    "that break the triangle inequality; points trilax cannot place.\n"
    "\n"
    "Residuals: fitted length minus required length, largest absolute value first, with\n"
    "the root mean square, the largest and the normalised stress (the square root of the\n"
    "sum of squared residuals over the sum of squared required lengths). The robust spread\n"
    "is 1.4826 times the median absolute deviation of the residuals, but at least 1e-5\n"
    "times the largest absolute coordinate (the precision of a result file).\n"
    "\n"
    "Positions for --export and --svg come from RESULT-FILE, or else from the parameter\n"
    "file's fixed coordinates and estimates. Self-distances are not exported or drawn.\n"
    "PDB holds at most 99999 points with coordinates from -999.999 to 9999.999; its\n"
    "B-factor column holds the largest absolute residual at each point (at most 999.99).\n"
    "\n"
    "Exit status: 0 when the inspection ran, 1 on bad input or usage, 2 with --strict\n"
    "when a check, the result comparison or the outlier test found a problem.\n";

const char versionText[] = "trilax-inspect " TRILAX_VERSION "\n";

namespace {

void usageError(std::ostream &messages, const char *problem, const char *subject) {
    messages << "trilax-inspect: " << problem;
    if (subject != nullptr) messages << " '" << subject << "'";
    messages << "\nTry 'trilax-inspect --help'.\n";
}

bool parseCount(const char *text, int &value) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    const long wide = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || wide > INT_MAX) return false;
    value = static_cast<int>(wide);
    return true;
}

bool parsePositiveReal(const char *text, double &value) {
    if (*text == '\0' || std::strchr(" \t\n", *text) != nullptr) return false;
    char *end = nullptr;
    const double wide = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(wide) || !(wide > 0.0)) return false;
    value = wide;
    return true;
}

bool parseFormat(const char *text, ExportFormat &format) {
    struct Name {
        const char *text;
        ExportFormat format;
    };
    static const Name names[] = {{"csv", ExportFormat::csv},
                                 {"xyz", ExportFormat::xyz},
                                 {"pdb", ExportFormat::pdb},
                                 {"ply", ExportFormat::ply},
                                 {"vtk", ExportFormat::vtk}};
    for (const Name &name : names) {
        if (std::strcmp(text, name.text) == 0) {
            format = name.format;
            return true;
        }
    }
    return false;
}

// The options that take a value, by long name; -o is the one short form.
enum class Valued { none, top, outlierK, exportFormat, output, svg };

Valued valuedOption(const char *name) {
    if (std::strcmp(name, "top") == 0) return Valued::top;
    if (std::strcmp(name, "outlier-k") == 0) return Valued::outlierK;
    if (std::strcmp(name, "export") == 0) return Valued::exportFormat;
    if (std::strcmp(name, "output") == 0) return Valued::output;
    if (std::strcmp(name, "svg") == 0) return Valued::svg;
    return Valued::none;
}

// The valued option named by `name` up to `end` (or the end of the text when `end` is null).
Valued longOption(const char *name, const char *end) {
    char copy[32];
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - name) : std::strlen(name);
    if (length >= sizeof copy) return Valued::none;
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    return valuedOption(copy);
}

bool takeValue(Valued option, const char *value, InspectOptions &options, std::ostream &messages) {
    switch (option) {
    case Valued::top:
        if (parseCount(value, options.top)) return true;
        usageError(messages, "--top needs a count of 0 or more, not", value);
        return false;
    case Valued::outlierK:
        if (parsePositiveReal(value, options.outlierK)) return true;
        usageError(messages, "--outlier-k needs a number above 0, not", value);
        return false;
    case Valued::exportFormat:
        if (parseFormat(value, options.exportFormat)) return true;
        usageError(messages, "unknown export format", value);
        return false;
    case Valued::output: options.outputPath = value; return true;
    case Valued::svg: options.svgPath = value; return true;
    case Valued::none: break;
    }
    return false;
}

}  // namespace

OptionsOutcome parseOptions(int argc, char **argv, InspectOptions &options,
                            std::ostream &messages) {
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    const char *paths[3] = {nullptr, nullptr, nullptr};
    int pathCount = 0;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        const char *arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            if (pathCount < 3) paths[pathCount] = arg;
            ++pathCount;
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            help = true;
        } else if (std::strcmp(arg, "--version") == 0) {
            version = true;
        } else if (std::strcmp(arg, "--all") == 0) {
            options.all = true;
        } else if (std::strcmp(arg, "--strict") == 0) {
            options.strict = true;
        } else if (arg[1] == 'o') {  // -o FILE or -oFILE
            if (arg[2] != '\0') {
                options.outputPath = arg + 2;
            } else if (i + 1 < argc) {
                options.outputPath = argv[++i];
            } else {
                usageError(messages, "missing value for", "-o");
                ok = false;
            }
        } else if (arg[1] == '-') {
            const char *equals = std::strchr(arg + 2, '=');
            const Valued option = longOption(arg + 2, equals);
            if (option == Valued::none) {
                usageError(messages, "unknown option", arg);
                ok = false;
            } else if (equals != nullptr) {
                ok = takeValue(option, equals + 1, options, messages);
            } else if (i + 1 < argc) {
                ok = takeValue(option, argv[++i], options, messages);
            } else {
                usageError(messages, "missing value for", arg);
                ok = false;
            }
        } else {
            usageError(messages, "unknown option", arg);
            ok = false;
        }
    }
    if (!ok) return OptionsOutcome::bad;
    if (help) return OptionsOutcome::help;
    if (version) return OptionsOutcome::version;

    if (pathCount == 0) {
        usageError(messages, "missing the parameter file", nullptr);
        return OptionsOutcome::bad;
    }
    if (pathCount > 2) {
        usageError(messages, "too many files; the third is", paths[2]);
        return OptionsOutcome::bad;
    }
    if (options.exportFormat != ExportFormat::none && options.outputPath == nullptr) {
        usageError(messages, "--export needs -o FILE", nullptr);
        return OptionsOutcome::bad;
    }
    if (options.exportFormat == ExportFormat::none && options.outputPath != nullptr) {
        usageError(messages, "-o needs --export FORMAT", nullptr);
        return OptionsOutcome::bad;
    }
    options.parameterPath = paths[0];
    options.resultPath = paths[1];
    return OptionsOutcome::run;
}
