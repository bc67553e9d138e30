#pragma once

#include "ui/widgets/listbox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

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
            edit->setText(name);
        }
        static_cast<QDialog &>(dialog).accept(); // as the Open or Save button does
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog did not take " << name.toStdString();
            dialog.reject();
        }
    });
}

inline std::string readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

inline void writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
              static_cast<qint64>(bytes.size()));
}

// Every line of a list box's Items, top to bottom.
inline std::vector<std::string> linesOf(const TListBox *listBox)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < listBox->Items.count(); ++i)
        lines.push_back(listBox->Items.line(static_cast<long long>(i)));
    return lines;
}

} // namespace uitest

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
