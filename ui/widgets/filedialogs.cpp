#include "ui/widgets/filedialogs.h"

#include "ui/widgets/application.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace {

// Icons and type names of listed files, from their names alone. Qt's own provider reads the start
// of a file whose name says nothing about its type; reading /proc/kmsg waits for the next kernel
// message, and the dialog's file list asks on the program's one thread.
class NameOnlyIconProvider : public QFileIconProvider
{
public:
    NameOnlyIconProvider() { setOptions(DontUseCustomDirectoryIcons); }

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override
    {
        // A folder's or drive's icon needs nothing from inside it.
        if (info.isDir() || info.isRoot())
            return QFileIconProvider::icon(info);
        const QMimeType type = typeOf(info);
        const QIcon themed
            = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        return themed.isNull() ? QFileIconProvider::icon(File) : themed;
    }

    QString type(const QFileInfo &info) const override
    {
        // Folders, links and special files are told apart by their status alone.
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType type = typeOf(info);
        return type.comment().isEmpty() ? type.name() : type.comment();
    }

private:
    static QMimeType typeOf(const QFileInfo &info)
    {
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    }
};

// Sizes and dates of the dialog's file list in the dialog's language: Qt's file model writes them
// in the system's, "1.50 KiB" and "5/23/24 8:24 PM" on an English system.
class LocalDetails : public QIdentityProxyModel
{
public:
    LocalDetails(const QLocale &locale, QObject *parent)
        : QIdentityProxyModel(parent)
        , m_locale(locale)
    {}

    QVariant data(const QModelIndex &index, int role) const override
    {
        enum { SizeColumn = 1, DateColumn = 3 };
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files
            || (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == SizeColumn)
            return files->isDir(source) ? QString()
                                        : m_locale.formattedDataSize(files->size(source));
        return m_locale.toString(files->lastModified(source), QLocale::ShortFormat);
    }

private:
    QLocale m_locale;
};

// Qt's file dialog that asks before it takes a chosen existing file, and stays open when the
// answer is no.
class FileDialogWindow : public QFileDialog
{
public:
    FileDialogWindow(QWidget *owner, std::function<bool(QWidget *, const QString &)> mayReplace)
        : QFileDialog(owner)
        , m_mayReplace(std::move(mayReplace))
    {}

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo file(chosen.first());
            // A regular file only: a folder is opened, and a pipe or device is written into.
            if (file.isFile() && !m_mayReplace(this, file.absoluteFilePath()))
                return;
        }
        QFileDialog::accept();
    }

private:
    std::function<bool(QWidget *, const QString &)> m_mayReplace;
};

bool sameFile(const QString &a, const QString &b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    if (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath())
        return true;
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
           == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

} // namespace

TFileDialog::TFileDialog(Kind kind, QWidget *owner) : QObject(owner), m_kind(kind), m_owner(owner)
{}

QString TFileDialog::qtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        const QString listed = QStringLiteral(" (") + patterns.join(u' ') + u')';
        const QString &description = parts[i];
        filters << (description.endsWith(listed) || description == listed.mid(1)
                        ? description
                        : description + listed);
    }
    return filters.join(QStringLiteral(";;"));
}

bool TFileDialog::mayReplace(QWidget *, const QString &)
{
    return true;
}

bool TFileDialog::Execute()
{
    NameOnlyIconProvider iconProvider; // outlives the dialog, which does not own it
    FileDialogWindow dialog(
        m_owner, [this](QWidget *window, const QString &path) { return mayReplace(window, path); });
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QLocale german(QLocale::German, QLocale::Germany);
    dialog.setLocale(german);
    dialog.setProxyModel(new LocalDetails(german, &dialog));
    dialog.setIconProvider(&iconProvider);
    dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Open as well as save take the name of a file that does not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own question is English without its translations; mayReplace asks instead.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!Filter.isEmpty())
        dialog.setNameFilter(qtNameFilters(Filter));
    dialog.setDefaultSuffix(DefaultExt);
    QString name = FileName;
    if (!InitialDir.isEmpty()) {
        dialog.setDirectory(InitialDir);
        name = QFileInfo(FileName).fileName();
    }
    if (!name.isEmpty())
        dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    // Windows users read and type paths with backslashes (Qt gives slashes).
    FileName = QDir::toNativeSeparators(chosen.first());
    return true;
}

void TSaveDialog::Saved(const QString &path)
{
    m_lastSaved
        = path.isEmpty() ? QString() : QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

bool TSaveDialog::mayReplace(QWidget *dialog, const QString &path)
{
    if (!m_lastSaved.isEmpty() && sameFile(path, m_lastSaved))
        return true;
    const QString title = Application ? Application->Title : QApplication::applicationDisplayName();
    QMessageBox question(
        QMessageBox::Warning, title,
        QStringLiteral("Die Datei %1 existiert bereits.\nMöchten Sie sie ersetzen?")
            .arg(QDir::toNativeSeparators(path)),
        QMessageBox::NoButton, dialog);
    QPushButton *replace = question.addButton(QStringLiteral("Ersetzen"), QMessageBox::AcceptRole);
    QPushButton *cancel = question.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == replace;
}
