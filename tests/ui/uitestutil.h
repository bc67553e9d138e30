#pragma once

#include "ui/widgets/listbox.h"
#include "uisupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace uitest {

// Runs answer on the next modal dialog of type Dialog as soon as it is shown, from inside its own
// event loop; fails the test if none shows within a few seconds.
template<typename Dialog> void whenShown(std::function<void(Dialog &)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, deadline] {
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(*dialog);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no dialog was shown";
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        }
    });
    timer->start();
}

// What a file dialog offered when it was shown.
struct DialogSeen
{
    QString typedName;
    QStringList nameFilters;
    QString defaultSuffix;
    QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    bool native = true;
    bool confirmsOverwrite = true;
};

// Types name into the next file dialog and confirms it (or cancels when name is null);
// records what the dialog offered into seen.
inline void answerFileDialog(const QString &name, DialogSeen *seen = nullptr)
{
    whenShown<QFileDialog>([name, seen](QFileDialog &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (seen) {
            seen->typedName = edit ? edit->text() : QString();
            seen->nameFilters = dialog.nameFilters();
            seen->defaultSuffix = dialog.defaultSuffix();
            seen->fileMode = dialog.fileMode();
            seen->acceptMode = dialog.acceptMode();
            seen->native = !dialog.testOption(QFileDialog::DontUseNativeDialog);
            seen->confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
        }
        if (name.isNull()) {
            dialog.reject();
            return;
        }
        if (edit) {
            // As a user types: into the focused name field, which drops the offered name.
            QApplication::setActiveWindow(&dialog);
            edit->setFocus();
#ifdef Q_OS_WIN
            // A path from the root of the build's file system: on its drive (Wine's Z:).
            if (name.startsWith(u'/'))
                edit->setText(QFileInfo(name).absoluteFilePath());
            else
                edit->setText(name);
#else
            edit->setText(name);
#endif
        }
        static_cast<QDialog &>(dialog).accept(); // as the Open or Save button does
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog did not take " << name.toStdString();
            dialog.reject();
        }
    });
}

// Shows directory, which the dialog has not shown before, in a file dialog and returns the names
// its file list shows once the directory has been read, with the icon and type of every entry
// looked up as the list shows them.
inline QStringList listedNames(QFileDialog &dialog, const QString &directory)
{
    auto *model = dialog.findChild<QFileSystemModel *>();
    auto *view = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView"));
    if (!model || !view) {
        ADD_FAILURE() << "the dialog has no file list";
        return {};
    }
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    const auto isLoaded = [&loaded, &directory] {
        for (const QList<QVariant> &signal : loaded) {
            if (QDir::cleanPath(signal.at(0).toString()) == QDir::cleanPath(directory))
                return true;
        }
        return false;
    };
    dialog.setDirectory(directory);
    while (!isLoaded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex entry = view->model()->index(row, 0, root);
        names << entry.data().toString();
        entry.data(Qt::DecorationRole);
        for (int column = 1; column < view->model()->columnCount(root); ++column)
            entry.siblingAtColumn(column).data();
    }
    names.sort();
    return names;
}

// Where the rows of a list box show ink at their edges or none at all, for the rows wholly in
// view: a glyph at an edge is cut there or runs into the next row, and a row of text that shows
// nothing lost its text. Clears the current line first, so that no focus frame is drawn.
inline QStringList glyphsOffTheirRows(TListBox &listBox)
{
    QApplication::processEvents(); // a focus that comes in would make a line current
    listBox.selectionModel()->clearCurrentIndex();
    listBox.clearFocus();
    QApplication::processEvents();
    const QImage image = listBox.viewport()->grab().toImage();
    const double ratio = image.devicePixelRatio();
    const auto inked = [&image](int y) {
        if (y < 0 || y >= image.height())
            return false;
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 220)
                return true;
        }
        return false;
    };
    // The pixel rows of the image that touch a row edge at device position edge.
    const auto edgeInked = [&inked](double edge) {
        for (int y = static_cast<int>(std::floor(edge - 2)) + 1; y < edge + 1; ++y) {
            if (inked(y))
                return true;
        }
        return false;
    };
    QStringList faults;
    for (int row = 0; row < listBox.model()->rowCount(); ++row) {
        const QModelIndex index = listBox.model()->index(row, 0);
        const QRect rect = listBox.visualRect(index);
        if (rect.top() < 0 || rect.bottom() >= listBox.viewport()->height())
            continue;
        const QString where = QStringLiteral("row %1 (%2 px high)").arg(row).arg(rect.height());
        const double top = rect.top() * ratio;
        const double bottom = (rect.bottom() + 1) * ratio;
        if (edgeInked(top))
            faults << where + QStringLiteral(": ink at the top edge");
        if (edgeInked(bottom))
            faults << where + QStringLiteral(": ink at the bottom edge");
        bool shown = false;
        for (int y = static_cast<int>(std::ceil(top)); y < bottom && !shown; ++y)
            shown = inked(y);
        if (!shown && !index.data().toString().trimmed().isEmpty())
            faults << where + QStringLiteral(": nothing shown");
    }
    return faults;
}

using kelvornis::test::linesOf;
using kelvornis::test::readFile;
using kelvornis::test::settle;
using kelvornis::test::settleAfterCommands;
using kelvornis::test::writeFile;

} // namespace uitest

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
