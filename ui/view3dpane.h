#pragma once

// The window's 3D view in its dock (floating beside the window, hidden until shown), as the
// window sees it: a selection goes in (the record of the line selected last), a face picked in
// the picture comes out. The dock asks for the selection when it needs it (shown, or work that
// held it back has ended); the window answers with showRecord() or showNote().
//
// Its picture needs the meshing and Qt's OpenGL, which not every build has: create() then gives
// null, and the window has no view and no "Ansicht" menu.

#include "step/read/records.h"

#include <QByteArray>
#include <QDockWidget>
#include <QString>

#include <cstddef>
#include <exception>
#include <memory>

class BackgroundWork;
class QMainWindow;
class TView3D;

class TView3DPane : public QDockWidget
{
    Q_OBJECT
public:
    // Whether this build has the view.
    static bool built();
    // The dock, added to window's right dock area, hidden; its picture is made when it is first
    // shown. Long work (finding a record's solid, meshing it) runs in work. Null when not
    // built().
    static TView3DPane *create(QMainWindow *window, BackgroundWork *work);

    // The picture, made when the dock is first shown; stays null where no OpenGL context can
    // be had (the dock says so instead).
    TView3D *view() const { return m_view; }
    // Above this many faces the view asks before it prepares a picture.
    std::size_t AskAboveFaces = 5000;

    // "#12 ADVANCED_FACE": a record as the view and the status bar name it.
    static QString recordName(const kelvornis::step::Records &records,
                              kelvornis::step::RecordIndex record);

public slots:
    // Shows or hides the dock; shown the first time, beside the window where the screen has
    // room.
    virtual void setShown(bool show) = 0;
    // After the window restored its docks' state (the dock comes back hidden and empty): shown
    // as the last session had it, made the way setShown makes it, and where it was.
    virtual void restored() = 0;
    // The selection changed: selectionWanted() follows once no other work runs, if the dock is
    // shown and has a picture.
    virtual void selectionChanged() = 0;
    // The record selected, of records; shows its solid, or says why not.
    virtual void showRecord(std::shared_ptr<const kelvornis::step::Records> records,
                            kelvornis::step::RecordIndex record)
        = 0;
    // A text over the view instead of a picture ("Keine Datei geöffnet"), or over the one shown
    // with keepPicture.
    virtual void showNote(const QString &note, bool keepPicture = false) = 0;
    // Another file, or none: nothing of the last one's records is kept.
    virtual void forgetFile() = 0;

public:
    // Whether the steps of showing a record are under way (its solid sought, a question open,
    // its mesh made); prepared() follows their end.
    virtual bool preparing() const = 0;

signals:
    // The dock needs the selection now: the window answers with showRecord() or showNote().
    void selectionWanted();
    // A click (without dragging) on a face, an edge or a vertex of the picture: its record.
    void facePicked(kelvornis::step::RecordIndex record);
    // The record under the mouse; kUndefined once it left all of them.
    void faceHovered(kelvornis::step::RecordIndex record);
    // The steps of showing a record have ended (shown, or said why not).
    void prepared();
    // A step failed in a way the view cannot say (memory, the tables' limits): for the window
    // to show as it shows a command's failure.
    void failed(std::exception_ptr failure);

protected:
    explicit TView3DPane(QWidget *parent);
    TView3D *m_view = nullptr;
};
