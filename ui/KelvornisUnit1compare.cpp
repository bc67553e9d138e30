// "Vergleichen mit…": the shown file (A) compared by content with another (B), whatever their
// numbering, and what differs listed in the result list in the window's words.

#include "ui/KelvornisUnit1.h"

#include "core/document.h"
#include "core/exceptions.h"
#include "core/progress.h"
#include "core/sourcetext.h"
#include "step/graph/diffreport.h"
#include "step/graph/structuraldiff.h"
#include "step/graph/structuralhash.h"
#include "step/read/printable.h"
#include "step/read/records.h"
#include "ui/backgroundwork.h"
#include "ui/recordfindings.h"
#include "ui/widgets/bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kelvornis::Finding;
using kelvornis::germanCount;
namespace step = kelvornis::step;

// As many records of the groups as a user reads; the rest is counted in one row.
constexpr std::size_t kShownRecords = 10000;

// A group of the report as one of its records is called.
std::string_view germanGroup(std::string_view group)
{
    if (group == "products")
        return "Produkt";
    if (group == "solids")
        return "Körper";
    if (group == "shells")
        return "Hülle";
    if (group == "faces")
        return "Fläche";
    return group;
}

// The group's records in the plural, for the row that counts those not shown.
std::string_view germanGroupPlural(std::string_view group)
{
    if (group == "products")
        return "Produkte";
    if (group == "solids")
        return "Körper";
    if (group == "shells")
        return "Hüllen";
    if (group == "faces")
        return "Flächen";
    return group;
}

// An attribute of the report's records by the window's name for it.
std::string germanAttribute(const std::string &name)
{
    static constexpr struct
    {
        std::string_view name, german;
    } kNames[] = {
        {"id", "ID"},
        {"name", "Name"},
        {"description", "Beschreibung"},
        {"contexts", "Kontexte"},
        {"shell", "Hülle"},
        {"voids", "Hohlräume"},
        {"faces", "Flächen"},
        {"face", "Fläche"},
        {"bounds", "Berandung"},
        {"surface", "Flächenträger"},
        {"orientation", "Orientierung"},
        {"attributes", "Attribute"},
    };
    for (const auto &n : kNames) {
        if (n.name == name)
            return std::string(n.german);
    }
    constexpr std::string_view kNumbered = "attribute ";
    if (name.starts_with(kNumbered))
        return "Attribut " + name.substr(kNumbered.size());
    return name;
}

// "Flächenträger", "Flächenträger und Orientierung", "Name, ID und Kontexte".
std::string germanList(const std::vector<std::string> &what)
{
    std::string text;
    for (std::size_t i = 0; i < what.size(); ++i) {
        if (i > 0)
            text += i + 1 == what.size() ? " und " : ", ";
        text += germanAttribute(what[i]);
    }
    return text;
}

std::string numberOf(const step::Records &records, step::RecordIndex r)
{
    return "#" + std::to_string(records.number(r).value());
}

// A product as its row names it: its number and its id, with its name where that says more.
std::string productOf(const step::Records &records, step::RecordIndex r)
{
    const auto [id, name] = step::productNames(records, r);
    std::string text = numberOf(records, r) + " '" + step::printableString(id) + "'";
    if (!name.empty() && name != id)
        text += " '" + step::printableString(name) + "'";
    return text;
}

// The document line of A's record r, as the result list targets lines (from 0).
kelvornis::LineNumber lineOf(const step::Records &a, step::RecordIndex r)
{
    return static_cast<kelvornis::LineNumber>(a.line(r).value() - 1);
}

// One row for each record of the groups (up to kShownRecords), one for each type of the rest and
// of the contents written more often in one file, and the counts of what matched.
void addDifferences(std::vector<Finding> &rows, const step::Records &a, const step::Records &b,
                    const step::StructuralDiff &diff, const step::DiffReport &report)
{
    std::size_t shown = 0;
    for (const step::ReportedGroup &group : report.groups) {
        const bool products = group.name == "products";
        const std::string what(germanGroup(group.name));
        std::size_t left = group.records.size();
        for (const step::ReportedRecord &reported : group.records) {
            if (shown == kShownRecords) {
                rows.push_back({"… und " + germanCount(left) + " weitere "
                                    + std::string(germanGroupPlural(group.name)),
                                {}});
                break;
            }
            ++shown;
            --left;
            const step::DiffEntry &e = *reported.entry;
            const bool inA = e.a != step::kUndefined;
            const bool inB = e.b != step::kUndefined;
            const auto name = [&](const step::Records &records, step::RecordIndex r) {
                return products ? productOf(records, r) : numberOf(records, r);
            };
            std::string text = what + " ";
            if (inA && inB) {
                text += name(a, e.a) + " ↔ " + name(b, e.b) + ": ";
                text
                    += reported.what.empty() ? "geändert" : germanList(reported.what) + " geändert";
            } else if (inA) {
                text += name(a, e.a) + " nur in A";
            } else {
                text += name(b, e.b) + " nur in B";
            }
            rows.push_back({std::move(text), inA ? std::optional(lineOf(a, e.a)) : std::nullopt});
        }
    }
    for (const auto &[type, c] : report.types) {
        std::string text = type + ":";
        const char *separator = " ";
        const auto add = [&](std::size_t n, std::string_view how) {
            if (n == 0)
                return;
            text += separator + germanCount(n) + " " + std::string(how);
            separator = ", ";
        };
        add(c.changed, "geändert");
        add(c.changedBelow, "in Verwiesenem geändert");
        add(c.removed, "nur in A");
        add(c.added, "nur in B");
        rows.push_back({std::move(text), {}});
    }
    for (const step::DuplicateCount &d : diff.duplicates) {
        rows.push_back({d.type + ": gleicher Inhalt " + germanCount(d.a) + "-mal in A, "
                            + germanCount(d.b) + "-mal in B",
                        {}});
    }
    rows.push_back({"A: " + germanCount(a.size()) + " Datensätze, davon "
                        + germanCount(diff.matchedA) + " auch in B; B: " + germanCount(b.size())
                        + " Datensätze, davon " + germanCount(diff.matchedB) + " auch in A",
                    {}});
}

// A text that does not even start as an exchange file is no file to compare with.
bool isNoStepFile(const step::Records &records)
{
    if (records.diagnostics().empty())
        return false;
    const step::Fault fault = records.diagnostics().front().fault;
    return fault == step::Fault::EmptyFile || fault == step::Fault::NotIsoStart
           || fault == step::Fault::Utf16;
}

} // namespace

void TForm1::Vergleichen1Click(TObject *)
{
    if (!m_document)
        return;
    // The dialog starts in the shown file's folder (the other revision is most often beside
    // it) with no name offered: the shown file's own would compare it with itself.
    const QString offered = OpenDialog1->FileName;
    OpenDialog1->InitialDir = QFileInfo(m_shownFile).absolutePath();
    OpenDialog1->FileName.clear();
    if (!OpenDialog1->Execute()) {
        OpenDialog1->FileName = offered;
        return;
    }
    const QString other = OpenDialog1->FileName;
    WithRecords([this, other] { StartComparison(other); });
}

void TForm1::StartComparison(const QString &other)
{
    struct Comparison
    {
        std::vector<Finding> rows;
        kelvornis::Progress progress;
    };
    auto job = std::make_shared<Comparison>();
    const std::shared_ptr<const kelvornis::step::Records> shownRecords = m_records;
    const std::shared_ptr<const kelvornis::Document> document = m_document;
    const std::string nameB = fileNameBytes(other);
    // Both files by the names the window shows them by: A as its caption says, B as chosen.
    const std::string shownA = QDir::toNativeSeparators(m_shownFile).toStdString();
    const std::string shownB = QDir::toNativeSeparators(other).toStdString();
    Start(
        QStringLiteral("Vergleiche mit %1").arg(QFileInfo(other).fileName()), &job->progress,
        QStringLiteral("Vergleichen abgebrochen"),
        [job, shownRecords, document, nameB, shownA, shownB] {
            kelvornis::outOfMemoryAsException([&] {
                kelvornis::Progress &progress = job->progress;
                // The matching follows the users of records: records read without them are read
                // again here, with them.
                std::optional<step::Records> ownRecords;
                const step::Records *records = shownRecords.get();
                if (!records->hasInverse()) {
                    step::ReadOptions withUsers;
                    withUsers.inverse = true;
                    ownRecords.emplace(step::Records::read(document, withUsers));
                    records = &*ownRecords;
                }
                // B is read once, as the command-line tool reads it: its lines are not needed and
                // its pages may go as the reading passes them.
                kelvornis::LoadOptions load;
                load.lazyLines = true;
                load.progress = std::shared_ptr<kelvornis::Progress>(job, &job->progress);
                auto text = std::make_shared<const kelvornis::SourceText>(nameB, load);
                step::ReadOptions reading;
                reading.inverse = true;
                reading.releaseBehind = true;
                if (text->isWhole())
                    reading.fileBytes = text->byteSize();
                progress.begin(kelvornis::Progress::Phase::Reading, text->text().size());
                const step::Records b = step::Records::read(std::move(text), reading);
                if (isNoStepFile(b)) {
                    throw kelvornis::Exception("Datei " + shownB + " ist keine STEP-Datei: "
                                               + kelvornis::germanMessage(b.diagnostics().front()));
                }
                progress.stopIfCancelled();
                const step::StructuralHashes ha = step::StructuralHashes::compute(*records);
                progress.stopIfCancelled();
                step::HashOptions hashingB;
                hashingB.releaseBehind = true;
                const step::StructuralHashes hb = step::StructuralHashes::compute(b, hashingB);
                progress.stopIfCancelled();
                const step::StructuralDiff diff = step::compareStructures(*records, ha, b, hb);
                progress.stopIfCancelled();
                const step::DiffReport report = step::reportDifferences(*records, ha, b, hb, diff);
                job->rows.push_back({"Vergleich von A: " + shownA + " mit B: " + shownB, {}});
                if (diff.equal())
                    job->rows.push_back({"Keine Unterschiede", {}});
                addDifferences(job->rows, *records, b, diff, report);
                if (diff.equal())
                    job->rows.pop_back(); // equal files: what matched says nothing new
            });
        },
        [this, job](std::exception_ptr failure) {
            if (failure)
                std::rethrow_exception(failure); // what is shown stays as it was
            kelvornis::LineList result;
            result.setMaxCount(ListBox2->Items.maxCount());
            kelvornis::insertFindings(result, job->rows);
            {
                const TListUpdate update{ListBox2};
                ListBox2->Items = std::move(result);
            }
            m_shown = Shown::Comparison;
            m_walkList = nullptr;
            m_walkRow = -1;
        });
}

void TForm1::ComparisonRowWithoutRecord()
{
    statusBar()->showMessage(
        QStringLiteral("Die Zeile nennt keinen Datensatz von A; B ist nicht geöffnet"), 5000);
}
