#include "ui/widgets/filedialogs.h"

#include <QFileDialog>
#include <QWidget>

TFileDialog::TFileDialog(Kind kind, QWidget *owner)
    : QObject(owner)
    , m_kind(kind)
    , m_owner(owner)
{
}

QString TFileDialog::qtNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + u')';
    return filters.join(QStringLiteral(";;"));
}

bool TFileDialog::Execute()
{
    QFileDialog dialog(m_owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Open as well as save take the name of a file that does not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (m_kind == Kind::Save)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!Filter.isEmpty())
        dialog.setNameFilter(qtNameFilters(Filter));
    dialog.setDefaultSuffix(DefaultExt);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    FileName = chosen.first();
    return true;
}
