#pragma once

#include "step/model/products.h"

#include <QAbstractItemModel>

#include <memory>
#include <vector>

namespace kelvornis::step {
class Records;
}

// The product structure of one file as the window shows it: the structure, its tree of
// occurrences, and the records both name (kept alive with them).
struct ProductTree
{
    std::shared_ptr<const kelvornis::step::Records> records;
    kelvornis::step::ProductStructure structure;
    kelvornis::step::OccurrenceTree tree;
    // Each occurrence's row among its siblings, so that parent() is O(1).
    std::vector<int> rows;
};

// Reads the structure and expands its tree from records; for a worker thread (it touches no
// widget). Throws std::bad_alloc only.
std::shared_ptr<const ProductTree>
buildProductTree(std::shared_ptr<const kelvornis::step::Records> records);

// The tree of occurrences as a Qt model: one row per occurrence, under the occurrence of the
// assembly that uses it; columns name, id, quantity. Read-only; a new tree resets it.
class ProductTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, IdColumn, QuantityColumn, ValidationColumn, ColumnCount };
    // The PRODUCT_DEFINITION record of a row (a RecordIndex), for views and tests.
    static constexpr int DefinitionRecordRole = Qt::UserRole + 1;

    explicit ProductTreeModel(QObject *parent = nullptr);

    // A new tree drops the validation states.
    void setTree(std::shared_ptr<const ProductTree> tree);
    // What the validation column says for each definition (by its index in the structure;
    // empty for none), as a check found it.
    void setValidation(std::vector<QString> byDefinition);
    const std::shared_ptr<const ProductTree> &tree() const { return m_tree; }
    // The occurrence a valid index stands for; null for an invalid one.
    const kelvornis::step::Occurrence *occurrence(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const std::vector<std::size_t> &childrenOf(const QModelIndex &parent) const;

    void validationChanged(const QModelIndex &parent);

    std::shared_ptr<const ProductTree> m_tree;
    std::vector<QString> m_validation;
};
