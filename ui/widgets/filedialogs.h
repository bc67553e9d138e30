#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The file dialogs. Execute() shows Qt's own (not the desktop's) file dialog modally; confirming
// returns true and sets FileName to the chosen file's full path, cancelling returns false and
// leaves it as it was.
//
// The dialog starts in InitialDir with FileName's name (without its directory) in its name field;
// without InitialDir, in FileName's directory when FileName has one, else in the working
// directory.
//
// The dialogs speak German, their dates and sizes included ("1,5 KiB"), whatever the system's
// language. They never read the files they list: icons and types come from the names alone, so a
// device or a file of /proc that blocks when read cannot stop the program.
class TFileDialog : public QObject
{
    Q_OBJECT
public:
    // Pairs of description and patterns separated by '|', a type's patterns by ';':
    // "Step|*.stp;*.step|Alle Dateien (*)|*". Patterns match names in any letter case. Empty:
    // every file.
    QString Filter;
    // Added to a typed name that has no suffix. Empty: the name is used as typed.
    QString DefaultExt;
    QString FileName;
    // The directory the dialog starts in; empty: FileName's.
    QString InitialDir;

    bool Execute();

    // Filter as Qt's dialog takes it: "Step|*.stp;*.step" gives "Step (*.stp *.step)". A
    // description that already ends with its patterns in parentheses, "Alle Dateien (*)|*", is
    // taken as it is.
    static QString qtNameFilters(const QString &filter);

protected:
    enum class Kind { Open, Save };
    TFileDialog(Kind kind, QWidget *owner);
    // Asked, with the dialog still open, before a chosen existing file is taken; false returns
    // to the dialog.
    virtual bool mayReplace(QWidget *dialog, const QString &path);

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

// Asks before an existing file is chosen ("Die Datei … existiert bereits. Möchten Sie sie
// ersetzen?", "Ersetzen" or "Abbrechen", which returns to the dialog), except for the file last
// saved to through this dialog: the one the program reports by Saved() once it has written it.
class TSaveDialog : public TFileDialog
{
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget *owner) : TFileDialog(Kind::Save, owner) {}

    // Tells the dialog that path was written, so that choosing it again asks nothing.
    void Saved(const QString &path);
    // The file last reported by Saved(), as an absolute path; empty when none was.
    const QString &LastSaved() const { return m_lastSaved; }

protected:
    bool mayReplace(QWidget *dialog, const QString &path) override;

private:
    QString m_lastSaved;
};
