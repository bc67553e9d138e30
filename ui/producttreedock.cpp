#include "ui/producttreedock.h"

#include "ui/producttreemodel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringList>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using kelvornis::step::kNone;
using kelvornis::step::RecordIndex;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString numberOf(const kelvornis::step::Records &records, RecordIndex r)
{
    if (r == kelvornis::step::kUndefined)
        return QStringLiteral("–");
    return QStringLiteral("#%1").arg(records.number(r).value());
}

QString numbersOf(const kelvornis::step::Records &records, const std::vector<RecordIndex> &list)
{
    QStringList numbers;
    for (const RecordIndex r : list)
        numbers << numberOf(records, r);
    return numbers.join(QStringLiteral(", "));
}

// A length in millimetres as the window writes figures: German, without trailing zeros.
QString millimetres(double value)
{
    if (std::abs(value) < 1e-12)
        value = 0; // no "-0"
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'g', 12);
}

QString detailsOf(const ProductTree &tree, const kelvornis::step::Occurrence &node)
{
    const kelvornis::step::Records &records = *tree.records;
    const kelvornis::step::ProductStructure &structure = tree.structure;
    const kelvornis::step::ProductDefinition &definition = structure.definitions[node.definition];
    QStringList lines;
    lines << QStringLiteral("Name: %1").arg(fromUtf8(definition.name));
    lines << QStringLiteral("ID: %1").arg(fromUtf8(definition.id));
    lines << QStringLiteral("Beschreibung: %1").arg(fromUtf8(definition.description));
    lines << QStringLiteral("PRODUCT_DEFINITION: %1").arg(numberOf(records, definition.definition));
    if (definition.product == kelvornis::step::kUndefined)
        lines << QStringLiteral("Ohne PRODUCT");
    if (node.usage != kNone) {
        const kelvornis::step::Usage &usage = structure.usages[node.usage];
        QString use = QStringLiteral("Verwendung: %1 %2")
                          .arg(numberOf(records, usage.record), fromUtf8(usage.type));
        if (!usage.id.empty())
            use += QStringLiteral(" „%1“").arg(fromUtf8(usage.id));
        if (!usage.referenceDesignator.empty())
            use += QStringLiteral(", Referenz %1").arg(fromUtf8(usage.referenceDesignator));
        lines << use;
        if (usage.placed) {
            const auto &m = usage.placement;
            QString place = QStringLiteral("Lage: %1, verschoben um (%2; %3; %4) mm")
                                .arg(numberOf(records, usage.placementRecord), millimetres(m[3]),
                                     millimetres(m[7]), millimetres(m[11]));
            // A turn is written out, row by row, only where there is one.
            const bool turned = std::abs(m[0] - 1) > 1e-12 || std::abs(m[1]) > 1e-12
                                || std::abs(m[2]) > 1e-12 || std::abs(m[4]) > 1e-12
                                || std::abs(m[5] - 1) > 1e-12 || std::abs(m[6]) > 1e-12
                                || std::abs(m[8]) > 1e-12 || std::abs(m[9]) > 1e-12
                                || std::abs(m[10] - 1) > 1e-12;
            if (turned) {
                QStringList rows;
                for (std::size_t row = 0; row < 3; ++row)
                    rows << QStringLiteral("%1 %2 %3")
                                .arg(millimetres(m[4 * row]), millimetres(m[4 * row + 1]),
                                     millimetres(m[4 * row + 2]));
                place += QStringLiteral(", gedreht [%1]").arg(rows.join(QStringLiteral("; ")));
            }
            lines << place;
        }
    }
    if (node.cycle)
        lines << QStringLiteral(
            "Die Verwendung schließt einen Zyklus: ihre Teile sind oben gezeigt");
    else if (node.cut)
        lines << QStringLiteral("Die Teile sind beim ersten Vorkommen gezeigt");
    if (definition.shapes.empty()) {
        lines << QStringLiteral("Formen: keine");
    } else {
        lines << QStringLiteral("Formen:");
        std::set<QString> units;
        for (const std::size_t s : definition.shapes) {
            const kelvornis::step::ShapeRepresentation &shape = structure.shapes[s];
            QString line = QStringLiteral("  %1 %2").arg(numberOf(records, shape.record),
                                                         fromUtf8(shape.type));
            if (!shape.name.empty())
                line += QStringLiteral(" „%1“").arg(fromUtf8(shape.name));
            if (!shape.solids.empty())
                line += QStringLiteral(", Körper %1").arg(numbersOf(records, shape.solids));
            if (!shape.shells.empty())
                line += QStringLiteral(", Schalen %1").arg(numbersOf(records, shape.shells));
            lines << line;
            units.insert(shape.millimetres > 0
                             ? fromUtf8(shape.lengthUnit)
                             : QStringLiteral("unbekannt (%1)").arg(fromUtf8(shape.unitProblem)));
        }
        QStringList unitList(units.begin(), units.end());
        lines << QStringLiteral("Einheiten: %1").arg(unitList.join(QStringLiteral(", ")));
    }
    return lines.join(u'\n');
}

} // namespace

ProductTreeDock::ProductTreeDock(QWidget *parent)
    : QDockWidget(QStringLiteral("Produktstruktur"), parent)
    , m_model(new ProductTreeModel(this))
    , m_view(new QTreeView)
    , m_details(new QPlainTextEdit)
    , m_message(new QLabel)
    , m_pages(new QStackedWidget)
{
    setObjectName(QStringLiteral("DockProduktstruktur"));
    m_view->setObjectName(QStringLiteral("ProduktBaum"));
    m_view->setModel(m_model);
    m_view->setUniformRowHeights(true); // a tree of thousands of parts scrolls smoothly
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->header()->setStretchLastSection(false);
    m_details->setObjectName(QStringLiteral("ProduktDetails"));
    m_details->setReadOnly(true);
    m_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_message->setObjectName(QStringLiteral("ProduktMeldung"));
    m_message->setWordWrap(true);
    m_message->setMargin(12);
    m_message->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(m_view);
    split->addWidget(m_details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    m_pages->addWidget(m_message);
    m_pages->addWidget(split);
    setWidget(m_pages);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                showDetails(current);
                if (current.isValid())
                    emit definitionChosen(
                        current.data(ProductTreeModel::DefinitionRecordRole).value<RecordIndex>());
            });
    setTree(nullptr);
}

void ProductTreeDock::setTree(std::shared_ptr<const ProductTree> tree)
{
    if (!tree) {
        showMessage(QStringLiteral("Keine Datei geöffnet"));
        return;
    }
    const bool empty = tree->tree.nodes.empty();
    m_model->setTree(std::move(tree));
    m_details->clear();
    if (empty) {
        m_message->setText(QStringLiteral("Die Datei beschreibt keine Produkte"));
        m_pages->setCurrentWidget(m_message);
        return;
    }
    // One level open: the top assemblies' parts show at once.
    m_view->expandToDepth(0);
    // The names as wide as they are; a long id (some exporters write the name again) no wider
    // than a third of the view, so that the names stay readable.
    for (int column = 0; column < ProductTreeModel::ColumnCount; ++column)
        m_view->resizeColumnToContents(column);
    m_view->setColumnWidth(ProductTreeModel::IdColumn,
                           std::min(m_view->columnWidth(ProductTreeModel::IdColumn),
                                    std::max(40, m_view->viewport()->width() / 3)));
    m_pages->setCurrentIndex(1);
}

const std::shared_ptr<const ProductTree> &ProductTreeDock::tree() const
{
    return m_model->tree();
}

void ProductTreeDock::showMessage(const QString &text)
{
    m_model->setTree(nullptr);
    m_details->clear();
    m_message->setText(text);
    m_pages->setCurrentWidget(m_message);
}

QString ProductTreeDock::details() const
{
    return m_details->toPlainText();
}

QString ProductTreeDock::message() const
{
    return m_pages->currentWidget() == m_message ? m_message->text() : QString();
}

void ProductTreeDock::showDetails(const QModelIndex &current)
{
    const kelvornis::step::Occurrence *node = m_model->occurrence(current);
    if (!node) {
        m_details->clear();
        return;
    }
    m_details->setPlainText(detailsOf(*m_model->tree(), *node));
}
