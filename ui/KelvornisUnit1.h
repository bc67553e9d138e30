#pragma once

#include "core/instanceindex.h"
#include "ui/widgets/application.h"
#include "ui/widgets/filedialogs.h"
#include "ui/widgets/form.h"
#include "ui/widgets/listbox.h"
#include "ui/widgets/menuitem.h"
#include "ui/widgets/splitter.h"

#include <memory>
#include <string_view>

namespace kelvornis {
class RecordBrowser;
}

// The main window: the loaded file's lines on the left (ListBox1), the lines of the last
// listing at the top right (ListBox3) and the instances reached from a line below (ListBox2).
// Its handlers run inside Application->Guard; their list changes are shown once each.
class TForm1 : public TForm
{
    Q_OBJECT
public:
    // The components, created by the form description (KelvornisUnit1form.cpp), owned by the
    // window.
    TMainMenu *MainMenu1 = nullptr;
    TMenuItem *Datei1 = nullptr;
    TMenuItem *ffnen1 = nullptr;
    TMenuItem *Beenden1 = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;
    TListBox *ListBox1 = nullptr;
    TSplitter *Splitter1 = nullptr;
    TSaveDialog *SaveDialog1 = nullptr;
    TMenuItem *Speichern1 = nullptr;
    TMenuItem *Auflisten1 = nullptr;
    TMenuItem *ADVANCEDFACE1 = nullptr;
    TMenuItem *CYLINDTICALSURFACE1 = nullptr;
    TMenuItem *CONICALSURFACE1 = nullptr;
    TMenuItem *PLANE1 = nullptr;
    TPanel *Panel1 = nullptr;
    TListBox *ListBox2 = nullptr;
    TListBox *ListBox3 = nullptr;
    TSplitter *Splitter2 = nullptr;
    TMenuItem *N1 = nullptr;
    TMenuItem *nurGeometrie1 = nullptr;

    explicit TForm1(QWidget *owner);
    ~TForm1() override;

    void Beenden1Click(TObject *Sender);
    void ffnen1Click(TObject *Sender);
    void Speichern1Click(TObject *Sender);
    void ADVANCEDFACE1Click(TObject *Sender);
    void ListBox3Click(TObject *Sender);
    void ListBox1Click(TObject *Sender);
    void nurGeometrie1Click(TObject *Sender);

    // Opens fileName once the message loop runs, as if it had been chosen in "Öffnen".
    void OpenAtStart(const QString &fileName);

    // Sizes of the form description are pixels at this resolution, with this text height.
    static constexpr int kDesignPixelsPerInch = 120;
    static constexpr int kDesignTextHeight = 16;
    // A designed inner size (list width, list height, splitter thickness) for this screen.
    int Scaled(int designPixels) const;

private:
    void ShowRecord(kelvornis::InstanceNumber n);
    void CollectReferences(std::string_view text);

    void CreateComponents();
    void OpenFile();
    kelvornis::RecordBrowser &Browser();

    double m_scale = 1.0;
    std::unique_ptr<kelvornis::RecordBrowser> m_browser;
};

// The one window.
extern TForm1 *Form1;
