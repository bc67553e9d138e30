// Kelvornis: a viewer of STEP files. Starts the one window; `kelvornis FILE` opens FILE at once,
// `kelvornis FILE --goto N` with the line of record #N selected and its references in the result
// list (as a click on the line gives), and `--3d` shows the 3D view of it too.

#include "core/mappedfile.h"
#include "ui/KelvornisUnit1.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

namespace {

struct StartArguments
{
    QString file;
    std::optional<kelvornis::InstanceNumber> gotoNumber;
    bool show3d = false;
};

const char kUsage[] = "usage: kelvornis [FILE [--goto N] [--3d]]\n"
                      "  --goto N     select the line of record #N (N or #N) and list its "
                      "references\n"
                      "  --3d         show the 3D view of it\n"
                      "  -h, --help   print this help and exit\n"
                      "  --version    print the version and exit\n";

int usage(const std::string &problem)
{
    std::fprintf(stderr, "kelvornis: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// --help and --version are answered before the window system is asked for a display, so that
// they work where there is none (a terminal over ssh, a package's build).
std::optional<int> answerWithoutWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (argument == "--version") {
            std::fputs("kelvornis " KELVORNIS_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    return std::nullopt;
}

// Qt has taken its own options out of the arguments by now. Returns an exit code for a usage
// error.
std::optional<int> parse(const QStringList &arguments, StartArguments &out)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--goto")) {
            if (i + 1 >= arguments.size())
                return usage("--goto needs a record number");
            std::string digits = arguments.at(++i).trimmed().toStdString();
            if (!digits.empty() && digits.front() == '#')
                digits.erase(0, 1);
            kelvornis::InstanceNumber n = 0;
            const char *end = digits.data() + digits.size();
            const auto [stop, error] = std::from_chars(digits.data(), end, n);
            if (digits.empty() || error != std::errc() || stop != end || n < 0)
                return usage("'" + arguments.at(i).toStdString() + "' is no record number");
            out.gotoNumber = n;
        } else if (argument == QLatin1String("--3d")) {
            out.show3d = true;
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return usage("unknown option '" + argument.toStdString() + "'");
        } else if (out.file.isEmpty()) {
            out.file = argument;
        } else {
            return usage("more than one file");
        }
    }
    if (out.file.isEmpty() && (out.gotoNumber || out.show3d))
        return usage("--goto and --3d need a file");
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    if (const auto answered = answerWithoutWindow(argc, argv))
        return *answered;
    kelvornis::installTruncationGuard();
    kelvornis::leaveFilesUnlocked(); // the file shown stays free for other programs
    QApplication qtApplication(argc, argv);
    StartArguments start;
    if (const auto failed = parse(QCoreApplication::arguments(), start))
        return *failed;
#ifndef KELVORNIS_VIEW3D
    if (start.show3d)
        std::fprintf(stderr, "kelvornis: this build has no 3D view; --3d is ignored\n");
#endif
    // Where the window keeps its place, its splitters and the recent files:
    // ~/.config/Kelvornis/Kelvornis.conf.
    QCoreApplication::setOrganizationName(QStringLiteral("Kelvornis"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvornis"));
    QApplication::setWindowIcon(QIcon::fromTheme("kelvornis", QIcon(":/icons/kelvornis.svg")));
    TApplication application;
    application.Guard([&] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Form1->UseSettings();
        if (!start.file.isEmpty())
            Form1->OpenAtStart(start.file, start.gotoNumber, start.show3d);
        Application->Run();
    });
    return 0;
}
