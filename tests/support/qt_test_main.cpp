// The main of the test programs with a window: headless unless a display platform was chosen, and
// files mapped with the guard against files that shrink under them, or read (Windows), as the
// window does.

#include "core/mappedfile.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform says for every window that it cannot do what only a window manager
// would; that says nothing about the program.
void quietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    g_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    // Under Wine, Qt's variables come as KELVORNIS_WINE_QT_* (cmake/wine-run.sh): Wine drops
    // QT_* on the way to a Windows program.
    for (const QString &variable : QProcessEnvironment::systemEnvironment().keys()) {
        if (variable.startsWith(QLatin1String("KELVORNIS_WINE_QT_")))
            qputenv(variable.mid(15).toLocal8Bit(), qgetenv(variable.toLocal8Bit()));
    }
#endif
    // Headless unless a display platform was chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_defaultHandler = qInstallMessageHandler(quietOffscreen);
    kelvornis::installTruncationGuard();
    kelvornis::leaveFilesUnlocked();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
