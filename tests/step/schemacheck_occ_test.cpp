// The schema check against Open CASCADE's reader (STEPControl_Reader): every record of a corpus
// file that its reader's model check reports a parameter of as "not a quoted String" or of
// "illegal type" is one the schema check names too, or one whose attribute is listed below with
// why we judge it otherwise.

#include "gtestsupport.h"
#include "step/check/check.h"
#include "step/check/schemacheck.h"
#include "step/schema/schemasearch.h"

#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <XSControl_WorkSession.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

using namespace kelvornis;
using namespace kelvornis::step;
using namespace kelvornis::step::schema;

namespace {

const std::string kCorpus = KELVORNIS_CORPUS_DIR;
const std::string kSchemas = KELVORNIS_SCHEMAS_DIR;

// The records (#id) Open CASCADE's model check names with such a message, and its messages.
std::map<std::uint64_t, std::vector<std::string>> occTypeFaults(const std::string &path)
{
    std::map<std::uint64_t, std::vector<std::string>> out;
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
        return out;
    const Handle(StepData_StepModel) model = reader.StepModel();
    const Interface_CheckIterator checks = reader.WS()->ModelCheckList(Standard_True);
    for (checks.Start(); checks.More(); checks.Next()) {
        const Handle(Interface_Check) &check = checks.Value();
        const Standard_Integer number = checks.Number();
        if (number <= 0 || number > model->NbEntities())
            continue;
        const auto id = static_cast<std::uint64_t>(model->IdentLabel(model->Value(number)));
        auto keep = [&](const char *message) {
            const std::string m = message;
            if (m.find("not a quoted String") != std::string::npos
                || m.find("illegal type") != std::string::npos)
                out[id].push_back(m);
        };
        for (Standard_Integer i = 1; i <= check->NbFails(); ++i)
            keep(check->CFail(i));
        for (Standard_Integer i = 1; i <= check->NbWarnings(); ++i)
            keep(check->CWarning(i));
    }
    return out;
}

// Where Open CASCADE names an attribute of "illegal type" and we do not: its reader judges by
// its own compiled entities (without the tessellated ones and later editions' select members),
// not by the schema the file names, against which each reference holds. Read and judged:
// - nist_ftc_08 (AP242): SHAPE_REPRESENTATION #11451's items hold TESSELLATED_SOLID #11436, a
//   representation_item; PRESENTATION_STYLE_ASSIGNMENT #27311's styles FILL_AREA_STYLE #27312,
//   a presentation_style_select; GEOMETRIC_ITEM_SPECIFIC_USAGE #55871 names SHAPE_ASPECT #55861
//   (its definition) and COMPLEX_TRIANGULATED_FACE #7581 (identified_item, a
//   geometric_model_item); SHAPE_REPRESENTATION_RELATIONSHIP #25121's rep_1 is
//   TESSELLATED_SHAPE_REPRESENTATION #106.
// - trj5 (AUTOMOTIVE_DESIGN): CURVE_STYLE #320's curve_width is LENGTH_MEASURE_WITH_UNIT #318, a
//   measure_with_unit of size_select; the fonts, styles, units and dates are the edition's
//   presentation entities (DRAUGHTING_PRE_DEFINED_CURVE_FONT, PRE_DEFINED_TERMINATOR_SYMBOL,
//   ...), which its select types hold.
// Where it says "not a quoted String" (arm.step's 378 names written '$'), we agree: each is a
// warning of ours (schema_omitted_not_optional).
const std::map<std::string, std::set<std::string>> kJudgedOtherwise = {
    {"nist_ftc_08_asme1_ap242-2.stp",
     {"definition", "item_identified_representation_usage.identified_item", "rep_1",
      "representation_item", "styles"}},
    {"trj5_d3-tc-214.stp",
     {"curve_width", "date_time", "font", "representation_item", "styles", "unit"}},
};

// The attribute an Open CASCADE message names: "Parameter n0.3 (rep_1) : ..." -> "rep_1".
std::string attributeOf(const std::string &message)
{
    const std::size_t open = message.find('(');
    const std::size_t close = message.find(')', open);
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : message.substr(open + 1, close - open - 1);
}

TEST(SchemaCheckOcc, RecordsOccFindsOfTheWrongTypeAreOursToo)
{
    if (!std::filesystem::is_directory(kSchemas) || !std::filesystem::is_directory(kCorpus))
        GTEST_SKIP() << "no corpus or schema files";
    for (const auto &entry : std::filesystem::directory_iterator(kCorpus)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext != ".stp" && ext != ".step")
            continue;
        SCOPED_TRACE(name);
        const Records records = Records::read(Document::open(entry.path().string()));
        SchemaSearch search;
        search.directories = {kSchemas};
        search.environment = [](const char *) { return std::optional<std::string>(); };
        const FoundSchema found = findSchema(records.header().schemas, search);
        const SchemaJudge judge(*found.schema, found.name);
        std::set<std::uint64_t> ours;
        for (const Diagnostic &d : judge.judge(records, 1000000, false).diagnostics)
            ours.insert(records.number(d.subject).value());
        const auto occ = occTypeFaults(entry.path().string());
        const auto listed = kJudgedOtherwise.find(name);
        for (const auto &[id, messages] : occ) {
            const bool known
                = listed != kJudgedOtherwise.end()
                  && std::all_of(messages.begin(), messages.end(), [&](const std::string &m) {
                         return listed->second.contains(attributeOf(m));
                     });
            std::printf("%s #%llu (%s): %s\n", name.c_str(), static_cast<unsigned long long>(id),
                        ours.contains(id) ? "ours too"
                        : known           ? "judged otherwise"
                                          : "MISSING",
                        messages.front().c_str());
            EXPECT_TRUE(ours.contains(id) || known) << "#" << id << ": " << messages.front();
        }
    }
}

} // namespace
