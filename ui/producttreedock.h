#pragma once

#include "step/read/records.h"

#include <QDockWidget>

#include <memory>

class BackgroundWork;
struct ProductTree;
class ProductTreeModel;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QTreeView;

// The dock "Produktstruktur": the file's tree of products (name, id, quantity) and, below it,
// what the selected node is: its product, its PRODUCT_DEFINITION, its use, shapes and units.
// Until a tree is given it shows a message instead. On request ("Validierungseigenschaften
// prüfen" in the tree's context menu) it checks the validation properties against the geometry
// in the background and shows each node's in a column ("stimmt", "weicht ab") and below the
// tree.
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

    // The window's background work, which the check of the validation properties runs in;
    // without it the check is not offered.
    void setBackgroundWork(BackgroundWork *work);
    // Starts the check of the validation properties (nothing while other work runs, or without
    // a tree); validationChecked() follows its end.
    void checkValidation();
    // What the last check said as a whole ("3 stimmen, 1 weicht ab", or why it failed); empty
    // before one.
    QString validationSummary() const;

signals:
    void validationChecked();

    // The current node changed to one of this PRODUCT_DEFINITION record.
    void definitionChosen(kelvornis::step::RecordIndex definition);

private:
    void showDetails(const QModelIndex &current);
    void validationDone(const std::shared_ptr<const ProductTree> &tree,
                        const std::vector<QStringList> &lines, const std::vector<QString> &states,
                        const QString &summary);

    BackgroundWork *m_work = nullptr;
    // By definition: the lines the details show of its validation properties.
    std::vector<QStringList> m_validationLines;

    ProductTreeModel *m_model;
    QTreeView *m_view;
    QPlainTextEdit *m_details;
    QLabel *m_message;
    QStackedWidget *m_pages;
    QLabel *m_validationSummary;
};
