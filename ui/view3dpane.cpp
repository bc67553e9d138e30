/*
 * Titles the 3D dock, words a record's label from the record tables, and in builds without the
 * view answers for its factory: false from built(), null from create().
 */
#include "ui/view3dpane.h"

#include "step/read/records.h"

TView3DPane::TView3DPane(QWidget *parent) : QDockWidget(QStringLiteral("3D-Ansicht"), parent) {}

QString TView3DPane::recordName(const kelvornis::step::Records &records,
                                kelvornis::step::RecordIndex record)
{
    const std::string_view type = records.typeName(records.type(record));
    // The length is passed along because a string_view need not end in a zero byte.
    return QStringLiteral("#%1 %2")
        .arg(records.number(record).value())
        .arg(QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())));
}

// Without the view's own file in the build, there is no view.
#ifndef KELVORNIS_VIEW3D
bool TView3DPane::built()
{
    return false;
}

TView3DPane *TView3DPane::create(QMainWindow *, BackgroundWork *)
{
    return nullptr;
}
#endif
