#pragma once

#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTranslator;

// Every component of the window is a QObject; event handlers receive the one that fired.
using TObject = QObject;

// The application object: its title, its one main window, the message loop and the display of
// failures. A QApplication must exist before it.
class TApplication : public QObject
{
    Q_OBJECT
public:
    // Shows a failure; the default is a modal message box with the stop icon and an OK button.
    using ExceptionDisplay = std::function<void(const QString &caption, const QString &text)>;

    TApplication();
    ~TApplication() override;

    // The executable's file name without directory, cut at the first '.', the first character
    // upper case and the rest lower case: "/usr/bin/kelvornis" gives "Kelvornis".
    static QString titleFromExecutable(const QString &path);
    // The message as shown: a full stop is appended unless the last character's code is not
    // above that of '.'.
    static QString displayText(const QString &message);

    QString Title;

    // Makes the program German like the rest of the window until this object is destroyed: the
    // default locale (dates, numbers, sizes) always, and Qt's own texts (file dialogs, message
    // box buttons) as far as Qt's translations are installed in translationsDirectory (default:
    // Qt's own directory); without them those stay English and the program runs as well.
    void Initialize();
    void Initialize(const QString &translationsDirectory);
    // Installs Qt's German translations from directory until this object is destroyed. False
    // when they are not there.
    bool InstallQtTranslations(const QString &directory);
    // Creates a window; the first one created becomes the main window, which the application
    // owns and shows in Run().
    template<typename Form> void CreateForm(Form *&form)
    {
        form = new Form(nullptr);
        if (!m_mainForm)
            m_mainForm = form;
    }
    // Shows the main window and runs the message loop until it is closed.
    void Run();

    // Runs an event handler. Our exceptions, any other std::exception and out-of-memory are
    // shown with ShowException; EAbort shows nothing. Nothing escapes. Returns false on failure.
    bool Guard(const std::function<void()> &handler);
    void ShowException(const QString &message);

    void setExceptionDisplay(ExceptionDisplay display) { m_display = std::move(display); }

private:
    QWidget *m_mainForm = nullptr;
    ExceptionDisplay m_display;
    void useGermanLocale();

    std::unique_ptr<QTranslator> m_qtTranslator;
    bool m_localeSet = false;
    QLocale m_previousLocale;
};

// The one application object, set while a TApplication exists.
extern TApplication *Application;

// Runs an event handler through Application->Guard; without an application object, failures
// are dropped, so that none reaches Qt's event loop.
void runHandler(const std::function<void()> &handler);
