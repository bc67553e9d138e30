#include "ui/KelvornisUnit1.h"

#include "core/document.h"
#include "core/recordbrowser.h"
#include "ui/widgets/bytes.h"

#include <QFileInfo>
#include <QMetaObject>

#include <cmath>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *owner) : TForm(owner)
{
    CreateComponents();
    m_browser = std::make_unique<kelvornis::RecordBrowser>(ListBox2->Items, ListBox3->Items);
}

TForm1::~TForm1() = default;

int TForm1::Scaled(int designPixels) const
{
    return static_cast<int>(std::lround(designPixels * m_scale));
}

kelvornis::RecordBrowser &TForm1::Browser()
{
    // The check mark is read afresh by every walk.
    m_browser->setGeometryOnly(nurGeometrie1->Checked());
    return *m_browser;
}

void TForm1::ShowRecord(kelvornis::InstanceNumber n)
{
    Browser().ShowRecord(n);
}

void TForm1::CollectReferences(std::string_view text)
{
    m_browser->CollectReferences(text);
}

void TForm1::Beenden1Click(TObject *)
{
    close();
}

void TForm1::ffnen1Click(TObject *)
{
    if (!OpenDialog1->Execute())
        return;
    OpenFile();
}

void TForm1::OpenFile()
{
    const TListUpdate resultUpdate{ListBox2};
    ListBox2->Items.clear();
    // Read first: a file that cannot be read leaves the source list (and its selection) alone.
    // Opening builds the whole index, so that no click waits for it.
    auto document = kelvornis::Document::open(fileNameBytes(OpenDialog1->FileName));
    {
        const TListUpdate sourceUpdate{ListBox1};
        ListBox1->Items.setSource(document);
    }
    m_browser->setSource(std::move(document));
    // The caption names the file that is shown, so it changes only once the file has loaded.
    setCaption(OpenDialog1->FileName);
}

void TForm1::OpenAtStart(const QString &fileName)
{
    OpenDialog1->FileName = QFileInfo(fileName).absoluteFilePath();
    QMetaObject::invokeMethod(
        this, [this] { runHandler([this] { OpenFile(); }); }, Qt::QueuedConnection);
}

void TForm1::Speichern1Click(TObject *)
{
    if (!SaveDialog1->Execute())
        return;
    // Written beside the target and put in place only when complete: a failure leaves an
    // existing file as it was.
    ListBox2->Items.saveToFile(fileNameBytes(SaveDialog1->FileName));
}

void TForm1::ADVANCEDFACE1Click(TObject *Sender)
{
    const auto *item = qobject_cast<TMenuItem *>(Sender);
    if (!item)
        return;
    const std::string key = item->Caption().toStdString();
    const TListUpdate update{ListBox2, ListBox3};
    Browser().listByKey(key);
}

void TForm1::ListBox3Click(TObject *)
{
    const TListUpdate update{ListBox2};
    Browser().expandLine(ListBox3->Items, ListBox3->ItemIndex());
}

void TForm1::ListBox1Click(TObject *)
{
    const TListUpdate update{ListBox2};
    Browser().expandLine(ListBox1->Items, ListBox1->ItemIndex());
}

void TForm1::nurGeometrie1Click(TObject *)
{
    nurGeometrie1->setChecked(!nurGeometrie1->Checked());
}
