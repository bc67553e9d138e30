// The window's dock "Produktstruktur": when its tree is read, and the way from a node to the line
// of its PRODUCT_DEFINITION.

#include "ui/KelvornisUnit1.h"

#include "core/document.h"
#include "core/exceptions.h"
#include "step/records.h"
#include "ui/backgroundwork.h"
#include "ui/producttreedock.h"
#include "ui/producttreemodel.h"

#include <QTimer>

void TForm1::CreateProductDock()
{
    DockProdukte = new ProductTreeDock(this);
    DockProdukte->setBackgroundWork(m_work);
    // Docked on the left, where a tree of parts is looked for; hidden until asked for.
    addDockWidget(Qt::LeftDockWidgetArea, DockProdukte);
    DockProdukte->hide();
    connect(DockProdukte, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        Produktstruktur1->setChecked(visible);
        if (visible)
            RequestProductTree();
    });
    connect(DockProdukte, &ProductTreeDock::definitionChosen, this,
            [this](std::uint32_t definition) {
                if (!m_work->busy())
                    runHandler([this, definition] { ProductChosen(definition); });
            });
    // Asked for while other work ran: read once it is done.
    connect(m_work, &BackgroundWork::finished, this, [this] {
        if (m_productTreePending)
            QTimer::singleShot(0, this, [this] { runHandler([this] { UpdateProductTree(); }); });
    });
}

void TForm1::Produktstruktur1Click(TObject *)
{
    DockProdukte->setVisible(!DockProdukte->isVisible());
    Produktstruktur1->setChecked(DockProdukte->isVisible());
}

void TForm1::ProductDockRestored()
{
    Produktstruktur1->setChecked(!DockProdukte->isHidden());
}

void TForm1::ForgetProductTree()
{
    // The tree of another file (or of none) is never shown for this one.
    DockProdukte->setTree(nullptr);
    if (m_document)
        RequestProductTree();
}

void TForm1::RequestProductTree()
{
    if (!DockProdukte->isVisible() || DockProdukte->tree())
        return;
    m_productTreePending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_productTreePending && !m_work->busy())
            runHandler([this] { UpdateProductTree(); });
    });
}

void TForm1::UpdateProductTree()
{
    if (!m_productTreePending || m_work->busy())
        return;
    m_productTreePending = false;
    if (!DockProdukte->isVisible() || DockProdukte->tree())
        return;
    if (!m_document) {
        DockProdukte->setTree(nullptr);
        return;
    }
    DockProdukte->showMessage(QStringLiteral("Lese die Produktstruktur…"));
    std::shared_ptr<const ProductTree> tree;
    try {
        Records(); // in the background, as for "Prüfen"
        const auto records = m_records;
        m_work->run(QStringLiteral("Lese die Produktstruktur"), nullptr,
                    [&] { tree = buildProductTree(records); });
    } catch (const kelvornis::EAbort &) {
        // Shown again, it tries again.
        DockProdukte->showMessage(QStringLiteral("Lesen der Produktstruktur abgebrochen"));
        throw;
    } catch (...) {
        DockProdukte->showMessage(
            QStringLiteral("Die Produktstruktur konnte nicht gelesen werden"));
        throw;
    }
    DockProdukte->setTree(std::move(tree));
}

void TForm1::ProductChosen(std::uint32_t definition)
{
    if (!m_records || definition >= m_records->size())
        return;
    // As a click on its line in the source list: selected, and its references in the result
    // list. The focus stays in the tree, so that the keys go on walking it.
    ListBox1->setItemIndex(static_cast<int>(m_records->line(definition).value() - 1));
    m_lastList = ListBox1;
    ListBox1Click(ListBox1);
}
