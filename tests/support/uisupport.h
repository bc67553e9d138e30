#pragma once

// What the test programs with a window share on top of support.h: the lines a list box shows,
// and support.h's file helpers for the QString paths that Qt hands out.

#include "support.h"
#include "ui/KelvornisUnit1.h"
#include "ui/backgroundwork.h"
#include "ui/widgets/listbox.h"

#include <QApplication>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvornis::test {

// Every line of a list box's Items, top to bottom.
inline std::vector<std::string> linesOf(const TListBox *listBox)
{
    return linesOf(listBox->Items);
}

// Lets the window end the work its commands started (they return at once and show the result
// once it is done), and what it does after: what is queued and work that follows.
inline void settle(const BackgroundWork &work)
{
    QApplication::processEvents();
    while (work.busy()) {
        if (!QTest::qWaitFor([&work] { return !work.busy(); }, 120000)) {
            ADD_FAILURE() << "the work did not end";
            return;
        }
        QApplication::processEvents();
    }
}

// A command of the window's menus or a click on one of its lists returns once the work it
// started has ended, as a user sees it end, so that a test reads on as the user does.
inline void settleAfterCommands(TForm1 *window)
{
    const auto settling = [window](std::function<void(TObject *)> click) {
        return [window, click = std::move(click)](TObject *sender) {
            // Refused while other work runs: that work is the test's to wait for.
            const bool idle = window->TakesCommands();
            click(sender);
            if (idle)
                settle(window->Work());
        };
    };
    for (TMenuItem *item : window->findChildren<TMenuItem *>()) {
        if (item->OnClick)
            item->OnClick = settling(item->OnClick);
    }
    for (TListBox *list : {window->ListBox1, window->ListBox2, window->ListBox3}) {
        if (list->OnClick)
            list->OnClick = settling(list->OnClick);
    }
}

// readFile and writeFile for a path as Qt gives it (UTF-8 on disk).
inline std::string readFile(const QString &path)
{
    return readFile(path.toStdString());
}
inline void writeFile(const QString &path, const std::string &bytes)
{
    writeFile(path.toStdString(), bytes);
}

} // namespace kelvornis::test
