/*
 * Runs one piece of work at a time on its own thread while the window goes on painting, and
 * reports its end on the thread this object lives in. A start leads through a ticker that shows
 * progress to a queued signal, whose handler joins the thread, takes down the display and hands
 * the outcome to the continuation. While work runs, an application-wide event filter holds back
 * keys and mouse clicks, with Esc asking for cancellation. The failure is written by the worker
 * and read only after the join.
 */
#include "ui/backgroundwork.h"

#include "core/exceptions.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <thread>
#include <utility>

namespace {

QString phaseText(kelvornis::Progress::Phase phase)
{
    using Phase = kelvornis::Progress::Phase;
    switch (phase) {
    case Phase::Loading:
        return QStringLiteral("wird gelesen");
    case Phase::Decompressing:
        return QStringLiteral("wird entpackt");
    case Phase::Lines:
        return QStringLiteral("Zeilen werden gezählt");
    case Phase::Indexing:
        return QStringLiteral("Instanzen werden verzeichnet");
    case Phase::Reading:
        return QStringLiteral("Datensätze werden gelesen");
    case Phase::Listing: // the work's own name says it
    case Phase::Walking:
        return {};
    }
    return {};
}

} // namespace

BackgroundWork::BackgroundWork(QWidget *window, QStatusBar *statusBar)
    : QObject(window)
    , m_window(window)
    , m_statusBar(statusBar)
{}

BackgroundWork::~BackgroundWork()
{
    // Work still running (the window is torn down without closing): it is asked to stop, and
    // waited for, since it may read what is about to go.
    abandon();
}

// Ends the work without telling anyone: neither finished() nor the continuation is called. A
// completion signal still queued then finds m_busy false and does nothing.
void BackgroundWork::abandon()
{
    // The continuation goes last: it may hold the progress that cancel() reaches.
    if (m_worker.joinable()) {
        cancel();
        m_worker.join();
    }
    if (m_busy)
        release();
    m_done = nullptr;
}

void BackgroundWork::release()
{
    if (m_ticker)
        m_ticker->stop();
    QApplication::instance()->removeEventFilter(this);
    // Work that ended before the display appeared changed no cursor, so nothing is restored. The
    // override cursors form a stack, and one restore too many would take away somebody else's.
    if (m_shown) {
        QApplication::restoreOverrideCursor();
        delete m_label.data();
        delete m_bar.data();
        if (m_hidden)
            m_hidden->show();
        m_shown = false;
    }
    m_busy = false;
    m_progress = nullptr;
}

void BackgroundWork::showProgress()
{
    if (!m_shown) {
        // Short work ends without flicker: until the quiet time has passed, each tick returns
        // here.
        if (m_clock.elapsed() < kQuietMilliseconds)
            return;
        m_shown = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        if (m_hidden)
            m_hidden->hide();
        if (m_statusBar) {
            m_label = new QLabel(m_statusBar);
            m_bar = new QProgressBar(m_statusBar);
            m_bar->setMaximumWidth(160);
            m_bar->setTextVisible(false);
            m_statusBar->addWidget(m_label, 1);
            m_statusBar->addPermanentWidget(m_bar);
        }
    }
    if (!m_label)
        return;
    QString text = m_what + QStringLiteral(" …");
    if (m_progress) {
        const kelvornis::Progress::State state = m_progress->state();
        if (state.total > 0) {
            // Capped, since done may run past total: 50 of 200 gives 25, 300 of 200 gives 100
            // rather than 150.
            const int percent
                = static_cast<int>(std::min<std::uint64_t>(100, state.done * 100 / state.total));
            m_bar->setRange(0, 100);
            m_bar->setValue(percent);
            const QString phase = phaseText(state.phase);
            text = m_what + (phase.isEmpty() ? QString() : QStringLiteral(": ") + phase)
                   + QStringLiteral(" … %1 %").arg(percent);
        } else {
            m_bar->setRange(0, 0);
        }
    } else {
        m_bar->setRange(0, 0); // an indicator that moves, without a figure
    }
    if (m_cancel.load(std::memory_order_relaxed))
        text += QStringLiteral(" (wird abgebrochen)");
    else
        text += QStringLiteral("   Esc bricht ab");
    m_label->setText(text);
}

void BackgroundWork::start(const QString &what, kelvornis::Progress *progress,
                           std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    // Refused before any member is touched, so the work already running keeps its state and
    // continuation.
    if (m_busy)
        throw kelvornis::EAbort();
    m_busy = true;
    m_shown = false;
    m_cancel.store(false, std::memory_order_relaxed);
    m_what = what;
    m_progress = progress;
    m_failure = nullptr;
    m_done = std::move(done);
    // Tells this run's end signal from a late one. If run 3 was ended by finish() and run 4 has
    // begun, the queued signal of 3 no longer matches and is dropped.
    const quint64 generation = ++m_generation;
    m_clock.start();

    QApplication::instance()->installEventFilter(this);
    if (!m_ticker) {
        m_ticker = new QTimer(this);
        m_ticker->setInterval(100);
        connect(m_ticker, &QTimer::timeout, this, [this] { showProgress(); });
        // Connected once, together with the ticker. It must be queued: called directly, complete()
        // would run on the worker, which would then join itself.
        connect(this, &BackgroundWork::workEnded, this, &BackgroundWork::complete,
                Qt::QueuedConnection);
    }
    m_ticker->start();
    emit started();

    try {
        m_worker = std::thread([this, generation, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                m_failure = std::current_exception();
            }
            emit workEnded(generation, QPrivateSignal());
        });
    } catch (const std::system_error &) {
        // No thread to be had: the work runs here, and the window waits for it as before.
        try {
            work();
        } catch (...) {
            m_failure = std::current_exception();
        }
        complete(generation);
    }
}

// Blocks until the worker has ended, then runs the continuation before returning.
void BackgroundWork::finish()
{
    if (m_busy)
        complete(m_generation);
}

void BackgroundWork::complete(quint64 generation)
{
    if (!m_busy || generation != m_generation)
        return; // ended already by finish()
    if (m_worker.joinable())
        m_worker.join();
    // Everything is reset and moved into locals before anyone is told, so that the continuation
    // can start the next work without being refused or having its own state overwritten.
    release();
    std::exception_ptr failure = std::exchange(m_failure, nullptr);
    // Work that ran to its end despite a cancel still counts as cancelled; a real failure is kept
    // as it is.
    if (!failure && m_cancel.load(std::memory_order_relaxed))
        failure = std::make_exception_ptr(kelvornis::EAbort());
    const std::function<void(std::exception_ptr)> done = std::exchange(m_done, nullptr);
    emit finished();
    if (done)
        done(failure);
}

bool BackgroundWork::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_busy)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken here, so that no shortcut fires; the key then arrives as a key press.
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            cancel();
            showProgress();
        }
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Swallowed only for widgets and windows; other objects still get these events.
        return watched->isWidgetType() || watched->isWindowType();
    default:
        return false;
    }
}
