// The window's dock "Produktstruktur": when its tree is read, and the way from a node to the line
// of its PRODUCT_DEFINITION.

#include "ui/KelvornisUnit1.h"

#include "core/document.h"
#include "core/exceptions.h"
#include "step/read/records.h"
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
                Command([this, definition] { ProductChosen(definition); });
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
        if (m_productTreePending && TakesCommands())
            runHandler([this] { UpdateProductTree(); });
    });
}

void TForm1::UpdateProductTree()
{
    if (!m_productTreePending || !TakesCommands())
        return;
    m_productTreePending = false;
    if (!DockProdukte->isVisible() || DockProdukte->tree())
        return;
    if (!m_document) {
        DockProdukte->setTree(nullptr);
        return;
    }
    DockProdukte->showMessage(QStringLiteral("Lese die Produktstruktur…"));
    const auto shown = [this](std::exception_ptr failure) {
        if (!failure)
            return;
        // Shown again, it tries again.
        DockProdukte->showMessage(
            isCancel(failure) ? QStringLiteral("Lesen der Produktstruktur abgebrochen")
                              : QStringLiteral("Die Produktstruktur konnte nicht gelesen werden"));
        std::rethrow_exception(failure);
    };
    const auto build = [this, shown] {
        const auto records = m_records;
        auto tree = std::make_shared<std::shared_ptr<const ProductTree>>();
        Start(
            QStringLiteral("Lese die Produktstruktur"), nullptr, QString(),
            [records, tree] { *tree = buildProductTree(records); },
            [this, tree, shown](std::exception_ptr failure) {
                shown(failure);
                DockProdukte->setTree(std::move(*tree));
            });
    };
    try {
        // The records in the background first, as for "Prüfen".
        WithRecords(build, shown);
    } catch (...) {
        shown(std::current_exception());
    }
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
