#pragma once

#include "step/records.h"

#include <QDockWidget>

#include <memory>

struct ProductTree;
class ProductTreeModel;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTreeView;

// The dock "Produktstruktur": the file's tree of products (name, id, quantity) and, below it,
// what the selected node is: its product, its PRODUCT_DEFINITION, its use, shapes and units.
// Until a tree is given it shows a message instead.
class ProductTreeDock : public QDockWidget
{
    Q_OBJECT
public:
    explicit ProductTreeDock(QWidget *parent = nullptr);

    // Shows tree (null: none, and the message "Keine Datei geöffnet").
    void setTree(std::shared_ptr<const ProductTree> tree);
    const std::shared_ptr<const ProductTree> &tree() const;
    // Shows text in place of the tree, which is dropped ("Lese Produktstruktur…").
    void showMessage(const QString &text);

    QTreeView *treeView() const { return m_view; }
    ProductTreeModel *model() const { return m_model; }
    // What the selected node is, as shown below the tree; empty for none.
    QString details() const;
    QString message() const;

signals:
    // The current node changed to one of this PRODUCT_DEFINITION record.
    void definitionChosen(kelvornis::step::RecordIndex definition);

private:
    void showDetails(const QModelIndex &current);

    ProductTreeModel *m_model;
    QTreeView *m_view;
    QPlainTextEdit *m_details;
    QLabel *m_message;
    QStackedWidget *m_pages;
};
