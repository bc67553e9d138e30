// Shows the main window as `kelvornis FILE` does, then lists ADVANCED_FACE and clicks the first
// match, so that scripts/screenshot.sh can take a picture of a listing. Runs until closed.

#include "ui/KelvornisUnit1.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication qtApplication(argc, argv);
    if (argc < 2)
        return 2;
    TApplication application;
    application.Title = "Kelvornis";
    application.Initialize();
    application.CreateForm(Form1);
    Form1->OpenAtStart(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(200, Form1, [] {
        Form1->ADVANCEDFACE1->Click();
        Form1->ListBox3->setItemIndex(0);
        Form1->ListBox3Click(Form1->ListBox3);
        Form1->ListBox1->setItemIndex(static_cast<int>(Form1->ListBox1->Items.count() / 3));
    });
    application.Run();
    return 0;
}
