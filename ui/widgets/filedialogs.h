#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The file dialogs. Execute() shows Qt's own (not the desktop's) file dialog modally, its name
// field filled with FileName; confirming returns true and sets FileName to the chosen file's
// full path, cancelling returns false and leaves it as it was.
//
// The dialogs never read the files they list: icons and types come from the names alone, so a
// device or a file of /proc that blocks when read cannot stop the program.
class TFileDialog : public QObject
{
    Q_OBJECT
public:
    // Pairs of description and patterns separated by '|', a type's patterns by ';':
    // "Step|*.stp;*.step". Patterns match names in any letter case. Empty: every file.
    QString Filter;
    // Added to a typed name that has no suffix. Empty: the name is used as typed.
    QString DefaultExt;
    QString FileName;

    bool Execute();

    // Filter as Qt's dialog takes it: "Step|*.stp;*.step" gives "Step (*.stp *.step)".
    static QString qtNameFilters(const QString &filter);

protected:
    enum class Kind { Open, Save };
    TFileDialog(Kind kind, QWidget *owner);

private:
    Kind m_kind;
    QWidget *m_owner;
};

// Accepts a typed name of a file that does not exist.
class TOpenDialog : public TFileDialog
{
    Q_OBJECT
public:
    explicit TOpenDialog(QWidget *owner) : TFileDialog(Kind::Open, owner) {}
};

// Replaces an existing file without asking.
class TSaveDialog : public TFileDialog
{
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget *owner) : TFileDialog(Kind::Save, owner) {}
};
