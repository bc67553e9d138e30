// The form description of the main window: its components, captions, sizes, fonts and menus,
// and which handler each event runs. Sizes are pixels at 120 pixels per inch; the window keeps
// its outer position and size on any screen, the inner sizes and fonts follow the screen.

#include "ui/KelvornisUnit1.h"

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
    const auto handler = [this](void (TForm1::*method)(TObject *)) {
        return [this, method](TObject *Sender) { (this->*method)(Sender); };
    };

    // Form1
    setCaption("Form1");
    setBounds(776, 429, 682, 515);
    const QFont formFont = designedFont("MS Sans Serif", QFont::SansSerif, 13,
                                        screenPixelsPerInch() / kDesignPixelsPerInch);
    m_scale = static_cast<double>(QFontMetrics(formFont).height()) / kDesignTextHeight;

    // MainMenu1
    MainMenu1 = new TMainMenu(this);
    setMenuBar(MainMenu1);
    Datei1 = MainMenu1->Add(new TMenuItem("Datei", this));
    ffnen1 = Datei1->Add(new TMenuItem("Öffnen", this));
    ffnen1->OnClick = handler(&TForm1::ffnen1Click);
    Speichern1 = Datei1->Add(new TMenuItem("Speichern", this));
    Speichern1->OnClick = handler(&TForm1::Speichern1Click);
    Beenden1 = Datei1->Add(new TMenuItem("Beenden", this));
    Beenden1->OnClick = handler(&TForm1::Beenden1Click);
    Auflisten1 = MainMenu1->Add(new TMenuItem("Auflisten", this));
    ADVANCEDFACE1 = Auflisten1->Add(new TMenuItem("ADVANCED_FACE", this));
    ADVANCEDFACE1->OnClick = handler(&TForm1::ADVANCEDFACE1Click);
    CYLINDTICALSURFACE1 = Auflisten1->Add(new TMenuItem("CYLINDRICAL_SURFACE", this));
    CYLINDTICALSURFACE1->OnClick = handler(&TForm1::ADVANCEDFACE1Click);
    CONICALSURFACE1 = Auflisten1->Add(new TMenuItem("CONICAL_SURFACE", this));
    CONICALSURFACE1->OnClick = handler(&TForm1::ADVANCEDFACE1Click);
    PLANE1 = Auflisten1->Add(new TMenuItem("PLANE", this));
    PLANE1->OnClick = handler(&TForm1::ADVANCEDFACE1Click);
    N1 = Auflisten1->Add(new TMenuItem("-", this));
    nurGeometrie1 = Auflisten1->Add(new TMenuItem("nur Geometrie", this));
    nurGeometrie1->setChecked(false);
    nurGeometrie1->OnClick = handler(&TForm1::nurGeometrie1Click);

    // OpenDialog1, SaveDialog1
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->DefaultExt = "stp";
    OpenDialog1->Filter = "Step|*.stp;*.step";
    SaveDialog1 = new TSaveDialog(this);

    // Splitter1: ListBox1 on the left, 281 wide; Panel1 takes the rest.
    Splitter1 = new TSplitter(Qt::Horizontal);
    Splitter1->setFont(formFont);
    Splitter1->setHandleWidth(Scaled(5));
    Splitter1->setCursor(Qt::SplitHCursor);
    ListBox1 = new TListBox;
    ListBox1->OnClick = handler(&TForm1::ListBox1Click);
    Panel1 = new TPanel;
    Splitter1->addWidget(ListBox1);
    Splitter1->addWidget(Panel1);

    // Panel1: Splitter2 with ListBox3 at the top, 121 high; ListBox2 takes the rest.
    Splitter2 = new TSplitter(Qt::Vertical);
    Splitter2->setHandleWidth(Scaled(5));
    Splitter2->setCursor(Qt::SplitVCursor);
    ListBox3 = new TListBox;
    ListBox3->OnClick = handler(&TForm1::ListBox3Click);
    ListBox2 = new TListBox;
    QFont courier = designedFont("Courier", QFont::TypeWriter, 17, m_scale);
    courier.setFixedPitch(true);
    if (!QFontInfo(courier).fixedPitch()) {
        const int pixels = courier.pixelSize();
        courier = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        courier.setPixelSize(pixels);
    }
    ListBox2->setFont(courier);
    Splitter2->addWidget(ListBox3);
    Splitter2->addWidget(ListBox2);
    Panel1->setChild(Splitter2);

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
    setClient(Splitter1);

    // Focus starts in the source list; Tab goes on to the result list, then the match list.
    setTabOrder(ListBox1, ListBox2);
    setTabOrder(ListBox2, ListBox3);
    ListBox1->setFocus();
}
