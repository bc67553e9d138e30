/*
 * Shows either a message or a tree with a detail text under it, and puts one node of the product
 * tree into German words. A tree given to the dock is held by the model; when the current node
 * changes, the node is fetched from the model, formatted anew and its definition is announced by a
 * signal. A check of the validation properties runs on a worker with its own share of the tree and
 * hands its result to a closing step. That step compares its tree with the model's before it
 * touches summary, column or details, so a result cannot land on a different file.
 */
#include "ui/producttreedock.h"

#include "ui/producttreemodel.h"

#include "core/exceptions.h"
#include "ui/backgroundwork.h"

#ifdef KELVORNIS_GEOMETRY
#include "geometry/validation.h"
#include "step/model/properties.h"
#endif

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringList>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using kelvornis::step::kNone;
using kelvornis::step::RecordIndex;

// The length is passed along, so the text need not end in a zero byte and one inside it does not
// cut it short. Bytes that are not valid UTF-8 turn into replacement characters.
QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// kUndefined is a marker and not an index, so it is tested before the records are asked for a
// number; it shows as a dash.
QString numberOf(const kelvornis::step::Records &records, RecordIndex r)
{
    if (r == kelvornis::step::kUndefined)
        return QStringLiteral("–");
    return QStringLiteral("#%1").arg(records.number(r).value());
}

// Keeps the order of the list; an empty list gives an empty string.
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
    // Twelve significant digits hide the rounding noise of binary fractions: 0.30000000000000004
    // is written "0,3".
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'g', 12);
}

// Collects the lines for one node from the top down: its definition, its use and place, a note on
// parts shown elsewhere, its shapes and their units. The node must belong to this tree, because
// its definition and usage are plain indexes into the tree's structure and are not checked here.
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
    // A node without a use, such as a top product, has kNone here; it is no valid index, so use
    // and placement are left out together.
    if (node.usage != kNone) {
        const kelvornis::step::Usage &usage = structure.usages[node.usage];
        QString use = QStringLiteral("Verwendung: %1 %2")
                          .arg(numberOf(records, usage.record), fromUtf8(usage.type));
        // The identifier and the reference designator are optional; each brings its own blank or
        // comma, so a missing one leaves no gap.
        if (!usage.id.empty())
            use += QStringLiteral(" „%1“").arg(fromUtf8(usage.id));
        if (!usage.referenceDesignator.empty())
            use += QStringLiteral(", Referenz %1").arg(fromUtf8(usage.referenceDesignator));
        lines << use;
        if (usage.placed) {
            // The placement is read as three rows of four numbers: the turn is in the first three
            // of each row, the shift in the fourth, hence 3, 7 and 11.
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
                // Row 1 takes m[4], m[5] and m[6]. A quarter turn about the z axis comes out as "0
                // -1 0; 1 0 0; 0 0 1". These are ratios, not lengths; millimetres() is used for
                // its number format alone.
                for (std::size_t row = 0; row < 3; ++row)
                    rows << QStringLiteral("%1 %2 %3")
                                .arg(millimetres(m[4 * row]), millimetres(m[4 * row + 1]),
                                     millimetres(m[4 * row + 2]));
                place += QStringLiteral(", gedreht [%1]").arg(rows.join(QStringLiteral("; ")));
            }
            lines << place;
        }
    }
    // The cycle is tested first, so a node marked both ways gets the note on the cycle, as in the
    // model's name column.
    if (node.cycle)
        lines << QStringLiteral(
            "Die Verwendung schließt einen Zyklus: ihre Teile sind oben gezeigt");
    else if (node.cut)
        lines << QStringLiteral("Die Teile sind beim ersten Vorkommen gezeigt");
    if (definition.shapes.empty()) {
        lines << QStringLiteral("Formen: keine");
    } else {
        lines << QStringLiteral("Formen:");
        // A set, so that a unit shared by several shapes is named once; the entries come out
        // sorted, whatever the order of the shapes.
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
            // Only a size above zero counts as a known unit. Otherwise the problem found with the
            // unit is shown, and since that text is part of the entry, two different problems give
            // two entries.
            units.insert(shape.millimetres > 0
                             ? fromUtf8(shape.lengthUnit)
                             : QStringLiteral("unbekannt (%1)").arg(fromUtf8(shape.unitProblem)));
        }
        QStringList unitList(units.begin(), units.end());
        lines << QStringLiteral("Einheiten: %1").arg(unitList.join(QStringLiteral(", ")));
    }
    return lines.join(u'\n');
}

// What a check of the validation properties found, by definition.
struct ValidationResult
{
    // Filled by the worker and read by the closing step once the worker is done. Both lists are
    // indexed by definition and equally long; a definition without a checked property has no lines
    // and an empty state. Nodes that use the same definition therefore share one result.
    std::vector<QStringList> lines;
    std::vector<QString> states;
    QString summary;
};

#ifdef KELVORNIS_GEOMETRY
// Seven significant digits, fewer than for a placement: 0.123456789 is written "0,1234568". Two
// values can thus look alike here and still be judged different, since the judgement comes from
// the check and not from these texts.
QString figure(double value)
{
    if (std::abs(value) < 1e-12)
        value = 0;
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'g', 7);
}

// Writes count values starting at from and stops early where the list ends, so a short list cannot
// be read past its end. With the values 0, 0, 0, 10, 20, 30, from 3 and count 3 the result is
// "(10; 20; 30)".
QString figures(const std::vector<double> &values, std::size_t from, std::size_t count)
{
    QStringList parts;
    for (std::size_t k = from; k < from + count && k < values.size(); ++k)
        parts << figure(values[k]);
    // A single value goes without brackets. value(0) gives an empty string where the list had
    // nothing at that place, while operator[] would need an element there.
    return count == 1 ? parts.value(0)
                      : QStringLiteral("(%1)").arg(parts.join(QStringLiteral("; ")));
}

QString germanQuantity(kelvornis::step::Quantity q)
{
    using kelvornis::step::Quantity;
    // There is no default, so a compiler that warns about unhandled enumerators can point at a
    // quantity added later. None leaves the switch and gets the general word.
    switch (q) {
    case Quantity::Volume:
        return QStringLiteral("Volumen");
    case Quantity::SurfaceArea:
        return QStringLiteral("Oberfläche");
    case Quantity::Centroid:
        return QStringLiteral("Schwerpunkt");
    case Quantity::SurfaceCentroid:
        return QStringLiteral("Flächenschwerpunkt");
    case Quantity::BoundingBoxCorner:
        return QStringLiteral("Begrenzungsquader");
    case Quantity::NumberOfChildren:
        return QStringLiteral("Anzahl der Teile");
    case Quantity::None:
        break;
    }
    return QStringLiteral("Wert");
}

// A stated value and the computed one, as the details show them.
QString valuesOf(const kelvornis::geometry::ValidationCheck &c)
{
    // The blank belongs to the unit, so a value without a unit has none trailing.
    const QString unit = c.unit.empty() ? QString() : u' ' + fromUtf8(c.unit);
    // A bounding box is six numbers in a row, one corner and then the opposite one, so each side
    // is split at 3. The unit is argument 5 and is put in twice. Passing all arguments in one call
    // matters: a percent sign in an inserted text is then not taken for a further place marker.
    if (c.quantity == kelvornis::step::Quantity::BoundingBoxCorner)
        return QStringLiteral("angegeben %1 bis %2%5, berechnet %3 bis %4%5")
            .arg(figures(c.stated, 0, 3), figures(c.stated, 3, 3), figures(c.computed, 0, 3),
                 figures(c.computed, 3, 3), unit);
    // Three stated values are a point and are shown together; for any other number of them the
    // first one stands for all. The computed side follows the stated count, so both are written in
    // the same form.
    const std::size_t count = c.stated.size() == 3 ? 3 : 1;
    return QStringLiteral("angegeben %1%3, berechnet %2%3")
        .arg(figures(c.stated, 0, count), figures(c.computed, 0, count), unit);
}

// On a worker: reads the properties and checks them as props --validate does.
ValidationResult checkValidationOf(const ProductTree &tree)
{
    const kelvornis::step::Records &records = *tree.records;
    // The report has to stay alive through the whole function: each check names its property by an
    // index into this report.
    const kelvornis::step::PropertyReport report
        = kelvornis::step::readProperties(records, tree.structure);
    const std::vector<kelvornis::geometry::ValidationCheck> checks
        = kelvornis::geometry::validateProperties(records, tree.structure, report);
    ValidationResult out;
    const std::size_t definitions = tree.structure.definitions.size();
    out.lines.resize(definitions);
    out.states.resize(definitions);
    // These count per definition and decide the states; the three totals in the next line count
    // over all definitions and make the summary.
    std::vector<int> agreeing(definitions, 0), differing(definitions, 0), open(definitions, 0);
    std::size_t agree = 0, differ = 0, unchecked = 0;
    for (const kelvornis::geometry::ValidationCheck &c : checks) {
        const kelvornis::step::Property &property = report.properties[c.property];
        // A property that belongs to no definition carries an index outside the list. It is left
        // out before anything is counted, so it changes neither the states nor the summary.
        const std::size_t d = property.definition;
        if (d >= definitions)
            continue; // for a use or nothing: no node stands for it
        QString line = QStringLiteral("  %1 (%2): ")
                           .arg(germanQuantity(c.quantity), numberOf(records, c.item));
        if (!c.checked) {
            line += QStringLiteral("nicht prüfbar");
            ++open[d];
            ++unchecked;
        } else {
            line += valuesOf(c)
                    + (c.agrees ? QStringLiteral(" – stimmt") : QStringLiteral(" – weicht ab"));
            // The conditional picks the counter itself, not its value, so the increment reaches
            // the element in the list.
            ++(c.agrees ? agreeing[d] : differing[d]);
            ++(c.agrees ? agree : differ);
        }
        out.lines[d] << line;
    }
    // The worst finding wins. Three values that agree and one that differs give "weicht ab"; two
    // that agree and one that could not be checked give "stimmt". "nicht prüfbar" is left for
    // definitions where nothing could be compared.
    for (std::size_t d = 0; d < definitions; ++d) {
        if (differing[d] > 0)
            out.states[d] = QStringLiteral("weicht ab");
        else if (agreeing[d] > 0)
            out.states[d] = QStringLiteral("stimmt");
        else if (open[d] > 0)
            out.states[d] = QStringLiteral("nicht prüfbar");
    }
    // The totals leave out skipped properties, so a file whose properties all belong to something
    // other than a definition gets this sentence too.
    if (agree + differ + unchecked == 0) {
        out.summary
            = QStringLiteral("Die Datei hat keine Validierungseigenschaften ihrer Produkte");
    } else {
        // Only counts above zero are named, with the verb in singular or plural: 3 and 1 give "3
        // stimmen, 1 weicht ab".
        QStringList parts;
        if (agree > 0)
            parts << (agree == 1 ? QStringLiteral("1 stimmt")
                                 : QStringLiteral("%1 stimmen").arg(agree));
        if (differ > 0)
            parts << (differ == 1 ? QStringLiteral("1 weicht ab")
                                  : QStringLiteral("%1 weichen ab").arg(differ));
        if (unchecked > 0)
            parts << QStringLiteral("%1 nicht prüfbar").arg(unchecked);
        out.summary
            = QStringLiteral("Validierungseigenschaften: %1").arg(parts.join(QStringLiteral(", ")));
    }
    return out;
}
#endif

} // namespace

// The widgets are made without a parent and get one when they are put into the layout, the
// splitter, the pages and finally the dock, which then deletes them. The model has the dock as its
// parent from the start, since a view does not own its model.
ProductTreeDock::ProductTreeDock(QWidget *parent)
    : QDockWidget(QStringLiteral("Produktstruktur"), parent)
    , m_model(new ProductTreeModel(this))
    , m_view(new QTreeView)
    , m_details(new QPlainTextEdit)
    , m_message(new QLabel)
    , m_pages(new QStackedWidget)
    , m_validationSummary(new QLabel)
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
    m_validationSummary->setObjectName(QStringLiteral("ProduktValidierung"));
    m_validationSummary->setWordWrap(true);
    m_validationSummary->hide();
    auto *below = new QWidget;
    auto *belowLayout = new QVBoxLayout(below);
    belowLayout->setContentsMargins(0, 0, 0, 0);
    belowLayout->addWidget(m_validationSummary);
    belowLayout->addWidget(m_details, 1);
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(m_view);
    split->addWidget(below);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    // The order matters: the message is page 0 and the splitter page 1, and setTree() picks the
    // tree's page by that number.
    m_pages->addWidget(m_message);
    m_pages->addWidget(split);
    // The validation column shows once a check has filled it.
    m_view->setColumnHidden(ProductTreeModel::ValidationColumn, true);
    setWidget(m_pages);
    // The selection model is created by setModel(), so the connection has to come after it. It
    // would be lost if the view were given another model; new trees therefore go into the same
    // model.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                showDetails(current);
                // The details follow every change, also the one to no node, which empties them.
                // The signal needs a real node to take the record from.
                if (current.isValid())
                    emit definitionChosen(
                        current.data(ProductTreeModel::DefinitionRecordRole).value<RecordIndex>());
            });
    // Last, because it uses the model, the labels and the pages set up above; the dock starts with
    // its message.
    setTree(nullptr);
}

// Replaces the tree and everything derived from the old one: details, validation lines, summary
// and column. A tree without nodes is still kept in the model, so tree() returns it, but the
// message page is shown in place of an empty view.
void ProductTreeDock::setTree(std::shared_ptr<const ProductTree> tree)
{
    if (!tree) {
        showMessage(QStringLiteral("Keine Datei geöffnet"));
        return;
    }
    // Asked before the next line moves the pointer away; afterwards tree is null.
    const bool empty = tree->tree.nodes.empty();
    m_model->setTree(std::move(tree));
    // A model reset clears the current node without a currentChanged signal, so the old node's
    // text has to be removed by hand.
    m_details->clear();
    m_validationLines.clear();
    m_validationSummary->hide();
    m_view->setColumnHidden(ProductTreeModel::ValidationColumn, true);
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
    // At a viewport of 300 pixels an id that needs 180 gets 100. The lower bound of 40 keeps the
    // column usable while the view is very narrow, as at 90 pixels, where a third would be 30.
    m_view->setColumnWidth(ProductTreeModel::IdColumn,
                           std::min(m_view->columnWidth(ProductTreeModel::IdColumn),
                                    std::max(40, m_view->viewport()->width() / 3)));
    m_pages->setCurrentIndex(1);
}

const std::shared_ptr<const ProductTree> &ProductTreeDock::tree() const
{
    return m_model->tree();
}

// Dropping the tree from the model also makes a check that is still running miss its target:
// validationDone() finds a different pointer and leaves this message alone.
void ProductTreeDock::showMessage(const QString &text)
{
    m_model->setTree(nullptr);
    m_details->clear();
    m_validationLines.clear();
    m_validationSummary->hide();
    m_message->setText(text);
    m_pages->setCurrentWidget(m_message);
}

QString ProductTreeDock::details() const
{
    return m_details->toPlainText();
}

// Empty while the tree is shown, even though the label keeps its last text.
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
    QString text = detailsOf(*m_model->tree(), *node);
    // The list is empty until a check has filled it, so the size is tested before the index is
    // used. The heading is added only for a definition that has lines.
    if (node->definition < m_validationLines.size()
        && !m_validationLines[node->definition].isEmpty())
        text += QStringLiteral("\nValidierungseigenschaften:\n")
                + m_validationLines[node->definition].join(u'\n');
    m_details->setPlainText(text);
}

// May be called again: the pointer is replaced each time, but the menu entry is made once, as the
// view would otherwise list it twice. The slot reads m_work when it is triggered and so uses the
// latest one.
void ProductTreeDock::setBackgroundWork(BackgroundWork *work)
{
    m_work = work;
    if (!m_view->actions().isEmpty())
        return;
    auto *check = new QAction(QStringLiteral("Validierungseigenschaften prüfen"), m_view);
    check->setObjectName(QStringLiteral("ValidierungPruefen"));
    connect(check, &QAction::triggered, this, &ProductTreeDock::checkValidation);
    m_view->addAction(check);
    // With this policy the view builds its context menu from its own actions, so no handler is
    // needed.
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// isHidden() asks whether the label itself was hidden. isVisible() would also be false while the
// dock is closed or behind another tab, and the summary would then seem to be missing.
QString ProductTreeDock::validationSummary() const
{
    return m_validationSummary->isHidden() ? QString() : m_validationSummary->text();
}

void ProductTreeDock::checkValidation()
{
    // A copy of the pointer, not a reference: both steps below hold it, so the tree outlives the
    // check even if another file is opened meanwhile.
    const std::shared_ptr<const ProductTree> tree = m_model->tree();
    if (!m_work || !tree || m_work->busy())
        return;
#ifdef KELVORNIS_GEOMETRY
    // Shared by the two steps, because the worker writes it after this function has returned. It
    // is assigned in one go at the end of the check, so a check that throws leaves it empty.
    auto result = std::make_shared<ValidationResult>();
    m_validationSummary->setText(QStringLiteral("Prüfe die Validierungseigenschaften…"));
    m_validationSummary->show();
    // The first function runs on the worker and touches nothing but the tree and the result. The
    // second one sets labels and columns, which Qt allows only on the thread of the user
    // interface.
    m_work->start(
        QStringLiteral("Prüfe die Validierungseigenschaften"), nullptr,
        [tree, result] { *result = checkValidationOf(*tree); },
        [this, tree, result](const std::exception_ptr &failure) {
            QString summary = result->summary;
            if (failure) {
                try {
                    // The exception is thrown again to sort it by type. Lack of memory can arrive
                    // as the standard type or as the program's own, and both give the same
                    // sentence; the last handler takes the rest, so nothing escapes from the
                    // closing step.
                    std::rethrow_exception(failure);
                } catch (const kelvornis::EAbort &) {
                    summary = QStringLiteral("Prüfen der Validierungseigenschaften "
                                             "abgebrochen");
                } catch (const std::bad_alloc &) {
                    summary = QStringLiteral("Die Validierungseigenschaften konnten "
                                             "nicht geprüft werden: Zu wenig "
                                             "Arbeitsspeicher");
                } catch (const kelvornis::EOutOfMemory &) {
                    summary = QStringLiteral("Die Validierungseigenschaften konnten "
                                             "nicht geprüft werden: Zu wenig "
                                             "Arbeitsspeicher");
                } catch (...) {
                    summary = QStringLiteral("Die Validierungseigenschaften konnten "
                                             "nicht geprüft werden");
                }
                // Empty lists make validationDone() show the summary without filling the column.
                validationDone(tree, {}, {}, summary);
                return;
            }
            validationDone(tree, result->lines, result->states, summary);
        });
#else
    // Without the geometry part there is nothing to wait for: the answer is given at once, and
    // validationChecked() is emitted before this function returns.
    validationDone(tree, {}, {},
                   QStringLiteral("Diese Ausgabe von Kelvornis ist ohne Open CASCADE gebaut und "
                                  "kann die Validierungseigenschaften nicht prüfen"));
#endif
}

// The closing step of each check, whether it succeeded, failed or could not be run. The pointer is
// compared, not the content, so the same file read a second time counts as another tree.
void ProductTreeDock::validationDone(const std::shared_ptr<const ProductTree> &tree,
                                     const std::vector<QStringList> &lines,
                                     const std::vector<QString> &states, const QString &summary)
{
    // Another file's tree meanwhile: what was found is not for it.
    if (tree != m_model->tree())
        return;
    m_validationSummary->setText(summary);
    m_validationSummary->show();
    // The column only where some node has validation properties.
    if (std::any_of(states.begin(), states.end(), [](const QString &s) { return !s.isEmpty(); })) {
        // The lines have to be stored before showDetails() below, which reads them.
        m_validationLines = lines;
        m_model->setValidation(states);
        m_view->setColumnHidden(ProductTreeModel::ValidationColumn, false);
        m_view->resizeColumnToContents(ProductTreeModel::ValidationColumn);
        // The current node is still the same, so no signal would refresh its text; without this
        // call the new lines would appear only after another node was chosen.
        showDetails(m_view->currentIndex());
    }
    emit validationChecked();
}
