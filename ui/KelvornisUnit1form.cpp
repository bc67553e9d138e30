// The form description of the main window: its components, captions, sizes, fonts and menus,
// and which handler each event runs. Sizes are pixels at 120 pixels per inch; the window keeps
// its outer position and size on any screen, the inner sizes and fonts follow the screen.

#include "ui/KelvornisUnit1.h"

#include "ui/backgroundwork.h"
#include "ui/view3dpane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// A font of the description: its face and its height in pixels at the designed resolution.
QFont designedFont(const QString &family, QFont::StyleHint hint, int pixels, double scale)
{
    QFont font(family);
    font.setStyleHint(hint);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels * scale))));
    return font;
}

double screenPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : TForm1::kDesignPixelsPerInch;
}

} // namespace

void TForm1::CreateComponents()
{
    // While work runs in the background, the window takes no command that would conflict with
    // it; showing or hiding a view and quitting (which cancels the work first) do not.
    const auto handler = [this](void (TForm1::*method)(TObject *)) {
        const bool whileWorking = method == &TForm1::Beenden1Click
                                  || method == &TForm1::Ansicht3D1Click
                                  || method == &TForm1::Produktstruktur1Click;
        return [this, method, whileWorking](TObject *Sender) {
            if (m_work && !whileWorking && !TakesCommands())
                return;
            (this->*method)(Sender);
        };
    };
    const auto command = [&](TMenuItem *parent, const QString &caption,
                             void (TForm1::*method)(TObject *), const QKeySequence &keys = {}) {
        TMenuItem *item = parent->Add(new TMenuItem(caption, this));
        if (method)
            item->OnClick = handler(method);
        if (!keys.isEmpty()) {
            item->action()->setShortcut(keys);
            item->action()->setShortcutContext(Qt::WindowShortcut);
        }
        return item;
    };

    // Form1
    setCaption("Kelvornis");
    QRect available;
    if (const QScreen *screen = QGuiApplication::screenAt(kDesignBounds.center()))
        available = screen->availableGeometry();
    else if (const QScreen *primary = QGuiApplication::primaryScreen())
        available = primary->availableGeometry();
    const QRect bounds = FitBounds(kDesignBounds, available);
    setBounds(bounds.left(), bounds.top(), bounds.width(), bounds.height());
    const QFont formFont = designedFont("MS Sans Serif", QFont::SansSerif, 13,
                                        screenPixelsPerInch() / kDesignPixelsPerInch);
    m_scale = static_cast<double>(QFontMetrics(formFont).height()) / kDesignTextHeight;

    // MainMenu1
    MainMenu1 = new TMainMenu(this);
    setMenuBar(MainMenu1);
    Datei1 = MainMenu1->Add(new TMenuItem("&Datei", this));
    ffnen1 = command(Datei1, "&Öffnen…", &TForm1::ffnen1Click, QKeySequence::Open);
    Zuletzt1 = Datei1->Add(new TMenuItem("&Zuletzt geöffnet", this));
    Zuletzt1->Add(new TMenuItem("-", this)); // makes it a sub-menu; filled with the files
    Speichern1 = command(Datei1, "&Speichern…", &TForm1::Speichern1Click, QKeySequence::Save);
    Vergleichen1 = command(Datei1, "&Vergleichen mit…", &TForm1::Vergleichen1Click);
    N2 = Datei1->Add(new TMenuItem("-", this));
    Beenden1
        = command(Datei1, "&Beenden", &TForm1::Beenden1Click, QKeySequence(Qt::CTRL | Qt::Key_Q));
    Auflisten1 = MainMenu1->Add(new TMenuItem("Auf&listen", this));
    ADVANCEDFACE1 = command(Auflisten1, "ADVANCED_FACE", &TForm1::ADVANCEDFACE1Click);
    CYLINDTICALSURFACE1 = command(Auflisten1, "CYLINDRICAL_SURFACE", &TForm1::ADVANCEDFACE1Click);
    CONICALSURFACE1 = command(Auflisten1, "CONICAL_SURFACE", &TForm1::ADVANCEDFACE1Click);
    PLANE1 = command(Auflisten1, "PLANE", &TForm1::ADVANCEDFACE1Click);
    N1 = Auflisten1->Add(new TMenuItem("-", this));
    nurGeometrie1 = command(Auflisten1, "nur &Geometrie", &TForm1::nurGeometrie1Click);
    nurGeometrie1->setChecked(false);
    Suchen1 = MainMenu1->Add(new TMenuItem("&Suchen", this));
    Suchen2 = command(Suchen1, "&Suchen…", &TForm1::Suchen2Click, QKeySequence::Find);
    Weitersuchen1
        = command(Suchen1, "&Weitersuchen", &TForm1::Weitersuchen1Click, QKeySequence(Qt::Key_F3));
    Rueckwaerts1 = command(Suchen1, "&Rückwärts suchen", &TForm1::Rueckwaerts1Click,
                           QKeySequence(Qt::SHIFT | Qt::Key_F3));
    N3 = Suchen1->Add(new TMenuItem("-", this));
    GeheZu1 = command(Suchen1, "&Gehe zu #n…", &TForm1::GeheZu1Click,
                      QKeySequence(Qt::CTRL | Qt::Key_G));
    Datensatz1 = MainMenu1->Add(new TMenuItem("Da&tensatz", this));
    VerwendetVon1 = command(Datensatz1, "&Verwendet von", &TForm1::VerwendetVon1Click,
                            QKeySequence(Qt::CTRL | Qt::Key_U));
    ZeileZeigen1 = command(Datensatz1, "&Zeile in der Datei zeigen", &TForm1::ZeileZeigen1Click,
                           QKeySequence(Qt::CTRL | Qt::Key_L));
    N4 = Datensatz1->Add(new TMenuItem("-", this));
    Pruefen1 = command(Datensatz1, "&Prüfen", &TForm1::Pruefen1Click, QKeySequence(Qt::Key_F7));
    TopologiePruefen1 = command(Datensatz1, "&Topologie prüfen", &TForm1::TopologiePruefen1Click,
                                QKeySequence(Qt::SHIFT | Qt::Key_F7));
    Ansicht1 = MainMenu1->Add(new TMenuItem("&Ansicht", this));
    if (TView3DPane::built()) {
        Ansicht3D1
            = command(Ansicht1, "&3D-Ansicht", &TForm1::Ansicht3D1Click, QKeySequence(Qt::Key_F4));
        Ansicht3D1->setChecked(false);
    } else {
#ifdef Q_OS_WIN
        // Open CASCADE is not to be had for Windows here: the entry is there, greyed, and says
        // why.
        Ansicht3D1 = command(Ansicht1, "&3D-Ansicht", nullptr);
        Ansicht3D1->action()->setEnabled(false);
        Ansicht3D1->action()->setToolTip("Die 3D-Ansicht gibt es in der Windows-Version nicht.");
        Ansicht1->action()->menu()->setToolTipsVisible(true);
#endif
    }
    Produktstruktur1 = command(Ansicht1, "&Produktstruktur", &TForm1::Produktstruktur1Click,
                               QKeySequence(Qt::Key_F6));
    Produktstruktur1->setChecked(false);
    Hilfe1 = MainMenu1->Add(new TMenuItem("&Hilfe", this));
    Info1 = command(Hilfe1, "Ü&ber Kelvornis…", &TForm1::Info1Click);

    // OpenDialog1, SaveDialog1
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->DefaultExt = "stp";
    OpenDialog1->Filter = "Step|*.stp;*.step;*.stp.gz;*.step.gz|IFC|*.ifc|Alle Dateien (*)|*";
    SaveDialog1 = new TSaveDialog(this);

    // Splitter1: ListBox1 on the left, 281 wide; Panel1 takes the rest.
    Splitter1 = new TSplitter(Qt::Horizontal);
    Splitter1->setFont(formFont);
    Splitter1->setHandleWidth(Scaled(5));
    ListBox1 = new TListBox;
    ListBox1->OnClick = handler(&TForm1::ListBox1Click);
    Panel1 = new TPanel;
    Splitter1->addWidget(ListBox1);
    Splitter1->addWidget(Panel1);

    // Panel1: Splitter2 with ListBox3 at the top, 121 high; ListBox2 takes the rest.
    Splitter2 = new TSplitter(Qt::Vertical);
    Splitter2->setHandleWidth(Scaled(5));
    ListBox3 = new TListBox;
    ListBox3->OnClick = handler(&TForm1::ListBox3Click);
    ListBox2 = new TListBox;
    for (TListBox *list : {ListBox1, ListBox2, ListBox3})
        list->OnToolTip = [this, list](int row) { return ToolTipOf(list, row); };
    QFont courier = designedFont("Courier", QFont::TypeWriter, 17, m_scale);
#ifdef Q_OS_WIN
    // Windows' "Courier" is a bitmap font of few sizes; its monospace faces are these.
    courier.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Courier New")});
#endif
    courier.setFixedPitch(true);
    if (!QFontInfo(courier).fixedPitch()) {
        const int pixels = courier.pixelSize();
        courier = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        courier.setPixelSize(pixels);
    }
#ifdef Q_OS_WIN
    // Without Consolas and Courier New (Wine), any monospace face the system has.
    if (!QFontInfo(courier).fixedPitch()) {
        for (const QString &family : QFontDatabase::families()) {
            if (QFontDatabase::isFixedPitch(family) && QFontDatabase::isSmoothlyScalable(family)) {
                courier.setFamilies({family});
                break;
            }
        }
    }
#endif
    ListBox2->setFont(courier);
    Splitter2->addWidget(ListBox3);
    Splitter2->addWidget(ListBox2);
    Panel1->setChild(Splitter2);

    // A double-click on a line of the result or match list goes to its record in the file.
    for (TListBox *list : {ListBox2, ListBox3}) {
        connect(list, &QAbstractItemView::doubleClicked, this, [this, list] {
            if (list->ItemIndex() < 0)
                return;
            Command([this, list] {
                m_lastList = list;
                ZeileZeigen1Click(ZeileZeigen1);
            });
        });
    }
    // The lines' own menu: what the menus offer for the line right-clicked, which it selects
    // first as a click does (the result list following it); below the lines only the search.
    for (TListBox *list : {ListBox1, ListBox2, ListBox3}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &at) {
            Command([this, list, at] {
                m_lastList = list;
                list->setFocus();
                const QModelIndex index = list->indexAt(at);
                const auto menu
                    = [this, list, at, line = index.isValid()] { ShowListMenu(list, line, at); };
                if (index.isValid() && index.row() != list->ItemIndex()) {
                    list->setItemIndex(index.row());
                    if (list->OnClick) {
                        // The menu once the result list follows the line; a walk that failed
                        // or was cancelled said so, and no menu comes over it.
                        RunWalk(list, false, menu);
                        return;
                    }
                }
                menu();
            });
        });
    }

    // The lists keep their size when the window is resized; the rest takes up the change.
    for (TListBox *list : {ListBox1, ListBox2, ListBox3})
        list->setMinimumSize(1, 1);
    Panel1->setMinimumSize(1, 1);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setCollapsible(1, false);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setCollapsible(1, false);
    Splitter1->setSizes({Scaled(281), Scaled(388)});
    Splitter2->setSizes({Scaled(121), Scaled(322)});
    // Narrower than the source list and its splitter, the window scrolls sideways.
    const auto keepSourceList
        = [this](int width) { Splitter1->setMinimumSize(width + Splitter1->handleWidth() + 1, 1); };
    connect(Splitter1, &TSplitter::firstSizeChanged, this, keepSourceList);
    keepSourceList(Scaled(281));

    // ChangedBar above the lists, hidden until the open file changes on disk.
    ChangedBar = new QFrame;
    ChangedBar->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    ChangedBar->setAutoFillBackground(true);
    QPalette barPalette = ChangedBar->palette();
    barPalette.setColor(QPalette::Window, QColor(0xFF, 0xF4, 0xCE));
    barPalette.setColor(QPalette::WindowText, Qt::black);
    ChangedBar->setPalette(barPalette);
    ChangedLabel = new QLabel;
    ChangedLabel->setWordWrap(true); // a long name must not widen the window past its buttons
    NeuLaden1 = new QPushButton(QStringLiteral("&Neu laden"));
    auto *ignore = new QPushButton(QStringLiteral("&Ignorieren"));
    auto *barLayout = new QHBoxLayout(ChangedBar);
    barLayout->setContentsMargins(6, 3, 6, 3);
    barLayout->addWidget(ChangedLabel, 1);
    barLayout->addWidget(NeuLaden1);
    barLayout->addWidget(ignore);
    connect(NeuLaden1, &QPushButton::clicked, this,
            [this] { Command([this] { NeuLaden1Click(nullptr); }); });
    connect(ignore, &QPushButton::clicked, ChangedBar, &QWidget::hide);
    ChangedBar->hide();
    auto *client = new QWidget;
    auto *clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    clientLayout->addWidget(ChangedBar);
    clientLayout->addWidget(Splitter1, 1);
    setClient(client);

    // The status bar: what the open file holds; work in progress shows beside it.
    StatusInfo = new QLabel;
    statusBar()->addPermanentWidget(StatusInfo);
    statusBar()->setSizeGripEnabled(true);

    // Focus starts in the source list; Tab goes on to the result list, then the match list.
    setTabOrder(ListBox1, ListBox2);
    setTabOrder(ListBox2, ListBox3);
    ListBox1->setFocus();
    m_lastList = ListBox1;
}

void TForm1::ShowListMenu(TListBox *list, bool onLine, const QPoint &at)
{
    QMenu menu(this);
    if (onLine) {
        menu.addAction(VerwendetVon1->action());
        if (list != ListBox1)
            menu.addAction(ZeileZeigen1->action());
        menu.addSeparator();
    }
    menu.addAction(Suchen2->action());
    menu.addAction(GeheZu1->action());
    menu.exec(list->viewport()->mapToGlobal(at));
}
