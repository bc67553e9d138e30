// The dock "Produktstruktur" on its own: the model of the tree as Qt's model checker sees it,
// the rows it shows for the assembly fixtures, and what a selected node says below the tree.

#include "core/document.h"
#include "step/read/records.h"
#include "ui/backgroundwork.h"
#include "ui/producttreedock.h"
#include "ui/producttreemodel.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QMainWindow>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::shared_ptr<const ProductTree> treeOf(const std::string &fixture)
{
    const std::string file = fixture.front() == '/' ? fixture
                                                    : std::string(KELVORNIS_SOURCE_DIR)
                                                          + "/tests/data/tree/" + fixture;
    auto records = std::make_shared<const kelvornis::step::Records>(
        kelvornis::step::Records::read(kelvornis::Document::open(file)));
    return buildProductTree(std::move(records));
}

QModelIndex at(const QAbstractItemModel &model, const std::vector<int> &path, int column = 0)
{
    QModelIndex index;
    for (std::size_t i = 0; i < path.size(); ++i)
        index = model.index(path[i], i + 1 == path.size() ? column : 0, index);
    return index;
}

std::string text(const QModelIndex &index)
{
    return index.data().toString().toStdString();
}

std::uint32_t numberOfDefinition(const ProductTree &tree, const QModelIndex &index)
{
    const auto record = index.data(ProductTreeModel::DefinitionRecordRole).value<std::uint32_t>();
    return static_cast<std::uint32_t>(tree.records->number(record).value());
}

TEST(ProductTreeModel, ShowsEachOccurrenceWithNameIdAndQuantityUnderItsAssembly)
{
    ProductTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    EXPECT_EQ(model.rowCount(), 0);
    const auto tree = treeOf("assembly.stp");
    model.setTree(tree);
    EXPECT_EQ(resets.count(), 1);

    const struct
    {
        std::vector<int> path;
        const char *name, *id, *quantity;
        int children;
        std::uint32_t definition;
    } rows[] = {
        {{0}, "Assembly", "A", "1", 5, 22},
        // The plate twice, each use its own row; the sub-assembly twice with its three bolts
        // under each.
        {{0, 0}, "Plate", "P", "1", 0, 32},
        {{0, 1}, "Plate", "P", "1", 0, 32},
        {{0, 2}, "Subassembly", "S", "1", 3, 62},
        {{0, 3}, "Subassembly", "S", "1", 3, 62},
        {{0, 3, 2}, "Bolt", "Q", "1", 0, 83},
        // A quantified use stands for as many as it says.
        {{0, 4}, "Label", "N", "4", 0, 97},
    };
    EXPECT_EQ(model.rowCount(), 1);
    for (const auto &row : rows) {
        const QModelIndex index = at(model, row.path);
        ASSERT_TRUE(index.isValid()) << row.name;
        EXPECT_EQ(text(index), row.name);
        EXPECT_EQ(text(at(model, row.path, ProductTreeModel::IdColumn)), row.id) << row.name;
        EXPECT_EQ(text(at(model, row.path, ProductTreeModel::QuantityColumn)), row.quantity)
            << row.name;
        EXPECT_EQ(model.rowCount(index), row.children) << row.name;
        EXPECT_EQ(numberOfDefinition(*tree, index), row.definition) << row.name;
        // The way back up gives the row it came from.
        if (row.path.size() > 1) {
            EXPECT_EQ(model.parent(index), at(model, {row.path.begin(), row.path.end() - 1}));
        }
    }
    EXPECT_EQ(model.headerData(ProductTreeModel::QuantityColumn, Qt::Horizontal).toString(),
              "Anzahl");

    // Another file's tree replaces the rows in one reset; none leaves the model empty.
    model.setTree(treeOf("pair.stp"));
    EXPECT_EQ(resets.count(), 2);
    model.setTree(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());
}

TEST(ProductTreeModel, ACycleOfUsesEndsInAMarkedRowAndADefinitionWithoutProductShowsItsRecord)
{
    ProductTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto tree = treeOf("faults.stp");
    model.setTree(tree);
    // Root uses X, X uses Y, Y uses X again: that use is shown, not followed.
    const QModelIndex again = at(model, {0, 0, 0, 0});
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(text(again), "X (Zyklus)");
    EXPECT_EQ(model.rowCount(again), 0);
    EXPECT_EQ(numberOfDefinition(*tree, again), 22u);
    std::vector<std::string> roots;
    for (int row = 0; row < model.rowCount(); ++row)
        roots.push_back(text(model.index(row, 0)));
    // The definition without product is a root of its own, by its record; of the two that only
    // use each other, one is a root.
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0], "Root");
    EXPECT_EQ(roots[1], "#50");
    EXPECT_TRUE(roots[2] == "U" || roots[2] == "V") << roots[2];
}

TEST(ProductTreeDock, SelectingANodeNamesItsDefinitionAndShowsWhatItIs)
{
    ProductTreeDock dock;
    EXPECT_EQ(dock.message(), "Keine Datei geöffnet");
    const auto tree = treeOf("assembly.stp");
    dock.setTree(tree);
    EXPECT_TRUE(dock.message().isEmpty());
    QSignalSpy chosen(&dock, &ProductTreeDock::definitionChosen);

    const struct
    {
        std::vector<int> path;
        std::uint32_t definition;
        std::vector<const char *> lines; // each a whole line of the details, in order
    } cases[] = {
        {{0},
         22,
         {"Name: Assembly", "ID: A", "Beschreibung: top level", "PRODUCT_DEFINITION: #22",
          "Formen:", "  #25 SHAPE_REPRESENTATION „A“", "Einheiten: mm"}},
        // The second plate: placed by its own transformation, its solid in the related
        // B-rep representation.
        {{0, 1},
         32,
         {"Name: Plate", "PRODUCT_DEFINITION: #32",
          "Verwendung: #55 NEXT_ASSEMBLY_USAGE_OCCURRENCE „u2“, Referenz P2",
          "Lage: #57, verschoben um (0; 20; 0) mm, gedreht [0 -1 0; 1 0 0; 0 0 1]",
          "  #35 SHAPE_REPRESENTATION „P“",
          "  #37 ADVANCED_BREP_SHAPE_REPRESENTATION „P“, Körper #38", "Einheiten: mm"}},
        // In metres, its bolts mapped into it; placed in millimetres all the same.
        {{0, 2},
         62,
         {"Name: Subassembly", "Lage: #81, verschoben um (0; 0; 50) mm",
          "  #65 SHAPE_REPRESENTATION „S“", "Einheiten: m"}},
        {{0, 2, 1},
         83,
         {"Name: Bolt", "Beschreibung: M4", "Verwendung: #91 NEXT_ASSEMBLY_USAGE_OCCURRENCE „q2“",
          "Lage: #67, verschoben um (0; 250; 0) mm", "Einheiten: mm"}},
        {{0, 4},
         97,
         {"Name: Label", "Verwendung: #98 QUANTIFIED_ASSEMBLY_COMPONENT_USAGE „u5“",
          "Formen: keine"}},
    };
    for (const auto &c : cases) {
        const QModelIndex index = at(*dock.model(), c.path);
        ASSERT_TRUE(index.isValid());
        dock.treeView()->setCurrentIndex(index);
        ASSERT_FALSE(chosen.isEmpty());
        const auto record = chosen.takeLast().at(0).value<std::uint32_t>();
        EXPECT_EQ(tree->records->number(record).value(), c.definition);
        const QStringList lines = dock.details().split(u'\n');
        qsizetype from = 0;
        for (const char *line : c.lines) {
            const qsizetype found = lines.indexOf(QString::fromUtf8(line), from);
            EXPECT_GE(found, 0) << line << "\nin\n" << dock.details().toStdString();
            if (found >= 0)
                from = found + 1;
        }
    }

    // A message drops the tree and what was selected.
    dock.showMessage("Lese die Produktstruktur…");
    EXPECT_EQ(dock.message(), "Lese die Produktstruktur…");
    EXPECT_EQ(dock.model()->rowCount(), 0);
    EXPECT_TRUE(dock.details().isEmpty());
}

TEST(ProductTreeDock, AFileWithoutProductsSaysSo)
{
    ProductTreeDock dock;
    auto records = std::make_shared<const kelvornis::step::Records>(kelvornis::step::Records::read(
        kelvornis::Document::fromBytes("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n"
                                       "#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\n"
                                       "END-ISO-10303-21;\n")));
    dock.setTree(buildProductTree(std::move(records)));
    EXPECT_EQ(dock.message(), "Die Datei beschreibt keine Produkte");
}

#ifdef KELVORNIS_GEOMETRY
TEST(ProductTreeDock, CheckingTheValidationPropertiesShowsEachNodesStateWithoutBlocking)
{
    const std::string props = std::string(KELVORNIS_SOURCE_DIR) + "/tests/data/props/";
    const struct
    {
        std::string file;
        std::vector<int> path; // of the node looked at
        const char *state;     // in the validation column
        const char *summary;
        std::vector<const char *> lines; // whole lines of the node's details
    } cases[] = {
        // The block's stated volume is 9000 mm^3, its geometry's 8000; the stack's agree.
        {props + "wrong_volume.stp",
         {0, 0},
         "weicht ab",
         "Validierungseigenschaften: 7 stimmen, 1 weicht ab",
         {"Validierungseigenschaften:",
          "  Volumen (#313): angegeben 9.000 mm^3, berechnet 8.000 mm^3 – weicht ab",
          "  Oberfläche (#323): angegeben 28 cm^2, berechnet 28 cm^2 – stimmt"}},
        {props + "wrong_volume.stp",
         {0},
         "stimmt",
         "Validierungseigenschaften: 7 stimmen, 1 weicht ab",
         {"  Anzahl der Teile (#353): angegeben 2, berechnet 2 – stimmt",
          "  Begrenzungsquader (#365): angegeben (5; -10; 0) bis (45; 10; 30) mm, berechnet (5; "
          "-10; 0) bis (45; 10; 30) mm – stimmt"}},
        // A CAD system's file: its tessellated validation properties against its triangles.
        {KELVORNIS_CORPUS_DIR "/nist_ftc_08_asme1_ap242-2.stp",
         {0},
         "stimmt",
         "Validierungseigenschaften: 7 stimmen",
         {"  Oberfläche (#59306): angegeben 191.437,9 mm^2, berechnet 191.437,9 mm^2 – stimmt"}},
        // No validation properties: the column stays empty, the summary says why.
        {"assembly.stp",
         {0},
         "",
         "Die Datei hat keine Validierungseigenschaften ihrer Produkte",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QMainWindow window;
        BackgroundWork work(&window, window.statusBar());
        ProductTreeDock dock;
        window.addDockWidget(Qt::LeftDockWidgetArea, &dock);
        dock.setBackgroundWork(&work);
        const auto tree = treeOf(c.file);
        dock.setTree(tree);
        EXPECT_TRUE(dock.treeView()->isColumnHidden(ProductTreeModel::ValidationColumn));
        const QModelIndex node = at(*dock.model(), c.path);
        ASSERT_TRUE(node.isValid());
        dock.treeView()->setCurrentIndex(node);

        // Offered in the tree's context menu; it returns at once and reports its end.
        const auto actions = dock.treeView()->actions();
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions[0]->text(), "Validierungseigenschaften prüfen");
        QSignalSpy checked(&dock, &ProductTreeDock::validationChecked);
        actions[0]->trigger();
        EXPECT_TRUE(work.busy() || !checked.isEmpty());
        ASSERT_TRUE(checked.wait(60000) || !checked.isEmpty());

        EXPECT_EQ(dock.validationSummary().toStdString(), c.summary);
        EXPECT_EQ(text(at(*dock.model(), c.path, ProductTreeModel::ValidationColumn)), c.state);
        EXPECT_EQ(dock.treeView()->isColumnHidden(ProductTreeModel::ValidationColumn),
                  std::string(c.state).empty() && c.lines.empty());
        // The node selected before shows them at once, below what it is.
        const QStringList lines = dock.details().split(u'\n');
        qsizetype from = 0;
        for (const char *line : c.lines) {
            const qsizetype found = lines.indexOf(QString::fromUtf8(line), from);
            EXPECT_GE(found, 0) << line << "\nin\n" << dock.details().toStdString();
            if (found >= 0)
                from = found + 1;
        }
        // Another file's tree drops them.
        dock.setTree(treeOf("pair.stp"));
        EXPECT_TRUE(dock.validationSummary().isEmpty());
        EXPECT_TRUE(dock.treeView()->isColumnHidden(ProductTreeModel::ValidationColumn));
        EXPECT_TRUE(text(at(*dock.model(), {0}, ProductTreeModel::ValidationColumn)).empty());
        window.removeDockWidget(&dock);
    }
}
#endif

} // namespace
