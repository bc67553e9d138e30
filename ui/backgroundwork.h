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
// handed to the caller's continuation on the GUI thread. run() waits for that end, so that a
// command of the window reads as one piece: start, wait, show.
class BackgroundWork : public QObject
{
    Q_OBJECT
public:
    // Longest work that shows no sign of being busy.
    static constexpr int kQuietMilliseconds = 500;

    BackgroundWork(QWidget *window, QStatusBar *statusBar);
    ~BackgroundWork() override;

    // Runs work on a new thread. what names the work in the status bar ("Lade planes.stp");
    // progress, when given, is what the work advances. Throws what work threw; EAbort when the
    // user cancelled and the work stopped for it. Not re-entrant: while one work runs, busy() is
    // true and the window's commands do nothing.
    void run(const QString &what, kelvornis::Progress *progress, const std::function<void()> &work);
    // Starts work on a new thread and returns at once. Once it has ended, done is called here
    // (on the GUI thread) with what it threw, EAbort when the user cancelled, null when it
    // ended well; finished() comes before. The work must hold what it reads (copies, shared
    // pointers), and progress must live until then: the caller goes on meanwhile. Throws
    // EAbort when other work runs.
    void start(const QString &what, kelvornis::Progress *progress, std::function<void()> work,
               std::function<void(std::exception_ptr)> done);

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
    // A work has ended (also by an exception), once the window takes commands again.
    void finished();
    // From the worker thread: the work has ended.
    void workEnded(QPrivateSignal);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showProgress();
    void complete();

    QPointer<QWidget> m_window;
    QStatusBar *m_statusBar;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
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
};
