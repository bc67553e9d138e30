// Kelvornis: a viewer of STEP files. Starts the one window; `kelvornis FILE` opens FILE at once.

#include "core/mappedfile.h"
#include "ui/KelvornisUnit1.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>

int main(int argc, char *argv[])
{
    kelvornis::installTruncationGuard();
    QApplication qtApplication(argc, argv);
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
        // Qt has taken its own options out of the arguments by now.
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() > 1)
            Form1->OpenAtStart(arguments.at(1));
        Application->Run();
    });
    return 0;
}
