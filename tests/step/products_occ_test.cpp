// The corpus assemblies against Open CASCADE's XCAF reader: the placement of every leaf occurrence
// of a part, composed down its path (millimetres), is one that Open CASCADE's assembly structure
// gives too, and it gives none that is missing here.

#include "gtestsupport.h"
#include "step/model/products.h"

#include <IFSelect_ReturnStatus.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <TopLoc_Location.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace kelvornis::step;

namespace {

const std::string kCorpus = KELVORNIS_CORPUS_DIR;

// A placement as text, rounded to a micrometre and a millionth: what two readers agree on.
std::string key(const Matrix4 &m)
{
    std::string out;
    for (std::size_t i = 0; i < 12; ++i) {
        const double scale = i % 4 == 3 ? 1e3 : 1e6;
        double x = std::round(m[i] * scale) / scale;
        if (x == 0)
            x = 0; // no -0
        out += std::to_string(x) + ' ';
    }
    return out;
}

Matrix4 matrixOf(const gp_Trsf &t)
{
    Matrix4 m = kIdentity;
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 4; ++j)
            m[static_cast<std::size_t>(4 * (i - 1) + (j - 1))] = t.Value(i, j);
    }
    return m;
}

// The placement of every leaf occurrence Open CASCADE's assembly gives, depth first.
std::vector<std::string> occLeaves(const std::string &path, bool &read)
{
    std::vector<std::string> out;
    STEPCAFControl_Reader reader;
    read = reader.ReadFile(path.c_str()) == IFSelect_RetDone;
    if (!read)
        return out;
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    // Closed on every way out: the application keeps each document it made until then.
    struct CloseDocument
    {
        Handle(TDocStd_Document) & doc;
        ~CloseDocument()
        {
            if (!doc.IsNull())
                XCAFApp_Application::GetApplication()->Close(doc);
        }
    } closeDocument{doc};
    read = reader.Transfer(doc);
    if (!read)
        return out;
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    TDF_LabelSequence free;
    shapes->GetFreeShapes(free);
    struct Item
    {
        TDF_Label label;
        gp_Trsf placement;
    };
    std::vector<Item> stack;
    for (Standard_Integer i = free.Length(); i >= 1; --i)
        stack.push_back({free.Value(i), gp_Trsf()});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (!shapes->IsAssembly(item.label)) {
            out.push_back(key(matrixOf(item.placement)));
            continue;
        }
        TDF_LabelSequence components;
        XCAFDoc_ShapeTool::GetComponents(item.label, components);
        for (Standard_Integer i = components.Length(); i >= 1; --i) {
            TDF_Label referred;
            XCAFDoc_ShapeTool::GetReferredShape(components.Value(i), referred);
            gp_Trsf placement = item.placement;
            placement.Multiply(
                XCAFDoc_ShapeTool::GetLocation(components.Value(i)).Transformation());
            stack.push_back({referred, placement});
        }
    }
    return out;
}

TEST(ProductsAgainstOpenCascade, LeafPlacementsOfTheCorpusAssemblies)
{
    for (const char *file : {"tr10_r0901_ec.stp", "arm.step", "bug31670_russian.stp"}) {
        SCOPED_TRACE(file);
        const std::string path = kCorpus + "/" + file;
        ASSERT_TRUE(kelvornis::test::isCorpusFile(path));
        bool read = false;
        std::vector<std::string> theirs = occLeaves(path, read);
        ASSERT_TRUE(read) << "Open CASCADE does not read it";
        const Records records
            = Records::read(kelvornis::Document::fromBytes(kelvornis::test::requiredText(path)));
        const ProductStructure s = readProductStructure(records);
        const OccurrenceTree tree = expandTree(s);
        // The distinct placements: how many bodies Open CASCADE makes of a part is its own
        // matter.
        std::set<std::string> ours;
        for (const Occurrence &o : tree.nodes) {
            if (o.children.empty() && !o.cycle)
                ours.insert(key(o.absolute));
        }
        EXPECT_GT(ours.size(), 10u);
        const std::set<std::string> occ(theirs.begin(), theirs.end());
        std::vector<std::string> onlyOurs, onlyTheirs;
        std::set_difference(ours.begin(), ours.end(), occ.begin(), occ.end(),
                            std::back_inserter(onlyOurs));
        std::set_difference(occ.begin(), occ.end(), ours.begin(), ours.end(),
                            std::back_inserter(onlyTheirs));
        EXPECT_EQ(onlyOurs, std::vector<std::string>());
        EXPECT_EQ(onlyTheirs, std::vector<std::string>());
    }
}

} // namespace
