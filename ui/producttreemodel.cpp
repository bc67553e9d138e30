/*
 * Offers an expanded product structure to Qt's views as a tree of rows. Building reads the
 * structure from the records, unfolds it into a flat list of nodes and notes each node's row among
 * its siblings. Each model index carries the number of its node in that list, so stepping to
 * parent or children is a lookup and needs no search. The tree is shared and constant; the
 * validation states are kept beside it by definition and are dropped with each new tree, to which
 * their indexes would not apply.
 */
#include "ui/producttreemodel.h"

#include "step/read/records.h"

#include <QLocale>

#include <cmath>

namespace {

using kelvornis::step::kNone;

// childrenOf() returns a reference, so the empty list has to outlive the call.
const std::vector<std::size_t> kNoChildren;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The records must not be null. The pointer is moved into the tree only at the end, after the
// structure has been read from it.
std::shared_ptr<const ProductTree>
buildProductTree(std::shared_ptr<const kelvornis::step::Records> records)
{
    auto tree = std::make_shared<ProductTree>();
    tree->structure = kelvornis::step::readProductStructure(*records);
    tree->tree = kelvornis::step::expandTree(tree->structure);
    // Runs parallel to the nodes. With the children 4, 7 and 9, rows[7] becomes 1, which spares
    // parent() a search through the siblings.
    tree->rows.assign(tree->tree.nodes.size(), 0);
    const auto number = [&](const std::vector<std::size_t> &children) {
        for (std::size_t i = 0; i < children.size(); ++i)
            tree->rows[children[i]] = static_cast<int>(i);
    };
    number(tree->tree.roots);
    for (const kelvornis::step::Occurrence &node : tree->tree.nodes)
        number(node.children);
    tree->records = std::move(records);
    return tree;
}

ProductTreeModel::ProductTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void ProductTreeModel::setTree(std::shared_ptr<const ProductTree> tree)
{
    beginResetModel();
    m_tree = std::move(tree);
    m_validation.clear();
    endResetModel();
}

// The states are indexed by definition, so one entry serves every node that uses it. An empty list
// blanks the column.
void ProductTreeModel::setValidation(std::vector<QString> byDefinition)
{
    m_validation = std::move(byDefinition);
    validationChanged({});
}

void ProductTreeModel::validationChanged(const QModelIndex &parent)
{
    // Each level's cells of the column, so that the rows keep their state (open, selected).
    const int rows = rowCount(parent);
    if (rows == 0)
        return;
    // The two corners of a dataChanged must have the same parent, so one signal cannot cover the
    // whole tree and each level sends its own.
    emit dataChanged(index(0, ValidationColumn, parent), index(rows - 1, ValidationColumn, parent),
                     {Qt::DisplayRole});
    // Children hang on column 0 alone; with another column rowCount() would be 0 and the descent
    // would end.
    for (int row = 0; row < rows; ++row)
        validationChanged(index(row, 0, parent));
}

const kelvornis::step::Occurrence *ProductTreeModel::occurrence(const QModelIndex &index) const
{
    // An index of another model, such as a proxy, carries a number with a different meaning and is
    // turned away before it is used.
    if (!m_tree || !index.isValid() || index.model() != this)
        return nullptr;
    return &m_tree->tree.nodes[static_cast<std::size_t>(index.internalId())];
}

const std::vector<std::size_t> &ProductTreeModel::childrenOf(const QModelIndex &parent) const
{
    if (!m_tree)
        return kNoChildren;
    // The invalid index stands for the invisible root, whose children are the top products.
    if (!parent.isValid())
        return m_tree->tree.roots;
    return m_tree->tree.nodes[static_cast<std::size_t>(parent.internalId())].children;
}

QModelIndex ProductTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount
        || (parent.isValid() && parent.column() != 0))
        return {};
    const std::vector<std::size_t> &children = childrenOf(parent);
    if (static_cast<std::size_t>(row) >= children.size())
        return {};
    return createIndex(row, column, static_cast<quintptr>(children[static_cast<std::size_t>(row)]));
}

QModelIndex ProductTreeModel::parent(const QModelIndex &child) const
{
    const kelvornis::step::Occurrence *node = occurrence(child);
    if (!node || node->parent == kNone)
        return {};
    // Column 0, whatever column the child is in, to match index() and rowCount(), which give
    // children to that column only.
    return createIndex(m_tree->rows[node->parent], 0, static_cast<quintptr>(node->parent));
}

int ProductTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(childrenOf(parent).size());
}

int ProductTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant ProductTreeModel::data(const QModelIndex &index, int role) const
{
    const kelvornis::step::Occurrence *node = occurrence(index);
    if (!node)
        return {};
    const kelvornis::step::ProductDefinition &definition
        = m_tree->structure.definitions[node->definition];
    // Answered for every column, so a caller need not move to the name column first.
    if (role == DefinitionRecordRole)
        return QVariant::fromValue(definition.definition);
    if (role == Qt::TextAlignmentRole && index.column() == QuantityColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case NameColumn: {
        // A definition without product has no name to show: its record stands for it.
        QString name = definition.name.empty() ? QStringLiteral("#%1").arg(
                           m_tree->records->number(definition.definition).value())
                                               : fromUtf8(definition.name);
        // A cycle is the more telling reason for missing parts and goes before the plain reference
        // to an earlier place.
        if (node->cycle)
            name += QStringLiteral(" (Zyklus)");
        else if (node->cut)
            name += QStringLiteral(" (siehe oben)");
        return name;
    }
    case IdColumn:
        return fromUtf8(definition.id);
    case ValidationColumn:
        // Before a check the list is empty, so the size test yields a blank cell.
        return node->definition < m_validation.size() ? m_validation[node->definition] : QString();
    case QuantityColumn: {
        // A top product is used by nothing and counts once.
        const double quantity
            = node->usage == kNone ? 1.0 : m_tree->structure.usages[node->usage].quantity;
        // Whole numbers get 15 digits, because with 6 a quantity of 1234567 would switch to an
        // exponent. Fractions are rounded to 6: 2.5 shows as "2,5", a third as "0,333333".
        return QLocale(QLocale::German, QLocale::Germany)
            .toString(quantity, 'g', std::floor(quantity) == quantity ? 15 : 6);
    }
    default:
        return {};
    }
}

QVariant ProductTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return QStringLiteral("Name");
    case IdColumn:
        return QStringLiteral("ID");
    case QuantityColumn:
        return QStringLiteral("Anzahl");
    case ValidationColumn:
        return QStringLiteral("Validierung");
    default:
        return {};
    }
}
