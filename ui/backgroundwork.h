#pragma once

#include "core/progress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class QLabel;
class QProgressBar;
class QStatusBar;
class QTimer;
class QWidget;

// Work that takes a while (reading a file, a listing, a walk) runs on a thread of its own while
// the window stays live: it repaints, can be moved and resized, and its lists scroll. What the
// user could start or change meanwhile (clicks, keys, menus, drops) is held back; Esc asks the
// work to stop. After half a second the window shows a busy cursor and the work's progress in
// its status bar.
//
// start() returns at once; the worker reports its end by a signal, and what the work threw is
// handed to the caller's continuation on the GUI thread: a command starts its work and shows
// its result there, never waiting for it in an event loop of its own.
class BackgroundWork : public QObject
{
    Q_OBJECT
public:
    // Longest work that shows no sign of being busy.
    static constexpr int kQuietMilliseconds = 500;

    BackgroundWork(QWidget *window, QStatusBar *statusBar);
    ~BackgroundWork() override;

    // Starts work on a new thread and returns at once. what names the work in the status bar
    // ("Lade planes.stp"); progress, when given, is what the work advances. Once it has ended,
    // done is called here (on the GUI thread) with what it threw, EAbort when the user
    // cancelled, null when it ended well; finished() comes before. The work must hold what it
    // reads (copies, shared pointers), and progress must live until then: the caller goes on
    // meanwhile. One work at a time: throws EAbort when other work runs; busy() is true from
    // started() to finished(). done may start the next work.
    void start(const QString &what, kelvornis::Progress *progress, std::function<void()> work,
               std::function<void(std::exception_ptr)> done);
    // Waits for the work under way, without handling events, and ends it now: finished() and
    // its done come before this returns. Nothing when no work runs. For a caller that goes on
    // with what the work made (a file opened by a program); a user's command never waits.
    void finish();
    // The window goes: the work under way is asked to stop and waited for; its done is never
    // called.
    void abandon();

    bool busy() const { return m_busy; }
    // A widget of the status bar hidden while progress shows there (the window's own figures).
    void setHiddenWhileShown(QWidget *widget) { m_hidden = widget; }
    // The flag the work reads to stop early; set by Esc and by cancel(), which also cancel the
    // work's progress (the loading of a file stops at its next step). Work asked to stop is
    // cancelled whether or not it stopped: run() then throws EAbort even when the work ended,
    // so that nothing it made is shown after the window said it would be dropped.
    const std::atomic<bool> &cancelFlag() const { return m_cancel; }
    void cancel()
    {
        m_cancel.store(true, std::memory_order_relaxed);
        if (m_progress)
            m_progress->cancel();
    }

signals:
    // A work has begun: the window takes no conflicting command until finished().
    void started();
    // A work has ended (also by an exception), once the window takes commands again.
    void finished();
    // From the worker thread: the work has ended.
    void workEnded(quint64 generation, QPrivateSignal);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showProgress();
    void complete(quint64 generation);
    // The window as before the work: its cursor, its input, its status bar.
    void release();

    QPointer<QWidget> m_window;
    QStatusBar *m_statusBar;
    // In the status bar, which may go before this.
    QPointer<QLabel> m_label;
    QPointer<QProgressBar> m_bar;
    QPointer<QWidget> m_hidden;
    bool m_busy = false;
    bool m_shown = false;
    std::atomic<bool> m_cancel{false};
    QString m_what;
    kelvornis::Progress *m_progress = nullptr;
    QElapsedTimer m_clock;
    QTimer *m_ticker = nullptr;
    std::thread m_worker;
    std::exception_ptr m_failure; // what the work threw; read once it has ended
    std::function<void(std::exception_ptr)> m_done;
    // Counts the works started, so that the end of one already finished by finish() is not
    // taken for that of the next.
    quint64 m_generation = 0;
};
