/*
 * Holds what the window program shares as a whole: the main window, the German locale, Qt's
 * translator and the barrier that keeps exceptions out of Qt's event loop. The constructor
 * publishes the object in Application, through which runHandler() reaches Guard(). Guard() turns
 * an exception into text and hands it to ShowException(), which calls the exchangeable display
 * function. A form must be created before Run(), and the destructor puts back the locale and
 * clears the pointer.
 */
#include "ui/widgets/application.h"

#include "core/exceptions.h"
#include "ui/messages_de.h"
#include "ui/widgets/bytes.h"

#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QWidget>

#include <new>
#include <system_error>

TApplication *Application = nullptr;

namespace {

void showMessageBox(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Blocks until the box is closed, so with this display Guard() returns only after the user has
    // answered.
    box.exec();
}

} // namespace

TApplication::TApplication()
    : Title(titleFromExecutable(QCoreApplication::applicationFilePath()))
    , m_display(showMessageBox)
{
    Application = this;
}

TApplication::~TApplication()
{
    // The window goes first, while the translator, a member destroyed after this body, is still
    // installed.
    delete m_mainForm;
    if (m_localeSet)
        QLocale::setDefault(m_previousLocale);
    // A later object may have taken over the pointer; its registration stays.
    if (Application == this)
        Application = nullptr;
}

QString TApplication::titleFromExecutable(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    // The first dot counts: "my.App.exe" gives "My", while ".tool" is cut to nothing and returned
    // empty.
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1).toLower();
}

QString TApplication::displayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void TApplication::Initialize()
{
    Initialize(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void TApplication::Initialize(const QString &translationsDirectory)
{
    useGermanLocale();
    // The result can be ignored, as the locale is already set by now.
    InstallQtTranslations(translationsDirectory);
}

void TApplication::useGermanLocale()
{
    // Saved on the first call only. Initialize() can get here twice, and a second save would
    // record German as the locale to restore.
    if (!m_localeSet)
        m_previousLocale = QLocale();
    m_localeSet = true;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

bool TApplication::InstallQtTranslations(const QString &directory)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // Loaded into a local first, so that a failed load leaves an earlier translator installed.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(german, QStringLiteral("qtbase"), QStringLiteral("_"), directory))
        return false;
    // Replacing a translator removes the old one from the application.
    m_qtTranslator = std::move(translator);
    QCoreApplication::installTranslator(m_qtTranslator.get());
    useGermanLocale();
    return true;
}

void TApplication::Run()
{
    if (!m_mainForm)
        return;
    m_mainForm->show();
    QApplication::exec();
}

bool TApplication::Guard(const std::function<void()> &handler)
{
    // Order matters: bad_alloc and system_error derive from std::exception, so their clauses must
    // precede its own.
    try {
        handler();
        return true;
    } catch (const kelvornis::EAbort &) {
        return false;
    } catch (const kelvornis::Exception &e) {
        QString text;
        try {
            text = textFromBytes(kelvornis::germanMessageOf(e));
        } catch (...) {
            // No memory to word it in: what memory running out is worded, without allocating.
            text = QStringLiteral("Zu wenig Arbeitsspeicher");
        }
        ShowException(text);
    } catch (const std::bad_alloc &) {
        // The text of EOutOfMemory, so that out-of-memory reads the same wherever it arose; a
        // literal, as nothing may be allocated here.
        ShowException(QStringLiteral("Zu wenig Arbeitsspeicher"));
    } catch (const std::system_error &) {
        ShowException(QStringLiteral("Ein Systemaufruf ist fehlgeschlagen")); // ESystemError's
    } catch (const std::exception &e) {
        ShowException(textFromBytes(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

void TApplication::ShowException(const QString &message)
{
    // Out of memory again while showing: nothing more can be done, and nothing may escape.
    try {
        m_display(Title, displayText(message));
    } catch (...) {
    }
}

void runHandler(const std::function<void()> &handler)
{
    if (Application) {
        Application->Guard(handler);
        // Without this return the handler would run a second time below.
        return;
    }
    try {
        handler();
    } catch (...) {
    }
}
