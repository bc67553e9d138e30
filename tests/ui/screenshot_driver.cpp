// Shows the main window as `kelvornis FILE` does, then lists ADVANCED_FACE and clicks the first
// match, so that scripts/screenshot.sh can take a picture of a listing. With --products after
// the file, it shows the dock "Produktstruktur" instead and selects the first part in it. Runs
// until closed.

#include "ui/KelvornisUnit1.h"
#include "ui/backgroundwork.h"
#include "ui/producttreedock.h"

#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include <cstring>
#include <functional>

namespace {

// Runs step once the window's work has ended.
void whenIdle(const std::function<void()> &step)
{
    if (!Form1->Work().busy()) {
        step();
        return;
    }
    QTimer::singleShot(20, Form1, [step] { whenIdle(step); });
}

} // namespace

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
    if (argc > 2 && std::strcmp(argv[2], "--products") == 0) {
        Form1->Produktstruktur1->Click();
        QTimer::singleShot(1500, Form1, [] {
            QTreeView *view = Form1->DockProdukte->treeView();
            const QModelIndex root = view->model()->index(0, 0);
            const QModelIndex first = view->model()->index(0, 0, root);
            view->setCurrentIndex(first.isValid() ? first : root);
            view->setFocus();
        });
        application.Run();
        return 0;
    }
    // Each step once the work of the one before has ended (the commands return at once).
    QTimer::singleShot(200, Form1, [] {
        whenIdle([] {
            Form1->ADVANCEDFACE1->Click();
            whenIdle([] {
                Form1->ListBox3->setItemIndex(0);
                runHandler([] { Form1->ListBox3Click(Form1->ListBox3); });
                whenIdle([] {
                    Form1->ListBox1->setItemIndex(
                        static_cast<int>(Form1->ListBox1->Items.count() / 3));
                });
            });
        });
    });
    application.Run();
    return 0;
}
