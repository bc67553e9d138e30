// The colours of the corpus parts' faces against Open CASCADE's XCAF reader
// (STEPCAFControl_Reader): for every face of every part it reads, the colour it gives the face (its
// own, else its shell's, solid's or part's, the nearest counting) is the one readStyles gives the
// face's record, and a face it leaves without colour has none here either.

#include "gtestsupport.h"
#include "step/model/styles.h"

#include <IFSelect_ReturnStatus.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace kelvornis::step;

namespace {

const std::string kCorpus = KELVORNIS_CORPUS_DIR;

using Rgb = std::array<double, 3>;

// What Open CASCADE found in one file, in a form that can be compared with the records by number.
struct OccFaces
{
    // Stays false when the file cannot be read or transferred, which tells that failure from a
    // file that yields no faces.
    bool read = false;
    // An entry without a value is a face that was found and has no colour. A face that could not
    // be traced to a record has no entry at all.
    std::map<std::uint64_t, std::optional<Rgb>> faces; // by the face's #id
};

// The colour set for surfaces is asked for first and the general one only if there is none. The
// curve colour is not asked for, since faces are compared.
std::optional<Rgb> colourOf(const Handle(XCAFDoc_ColorTool) & tool, const TopoDS_Shape &s)
{
    Quantity_Color c;
    if (tool->GetColor(s, XCAFDoc_ColorSurf, c) || tool->GetColor(s, XCAFDoc_ColorGen, c)) {
        double r = 0, g = 0, b = 0;
        c.Values(r, g, b, Quantity_TOC_sRGB); // as the file writes it
        return Rgb{r, g, b};
    }
    return std::nullopt;
}

// The same question for a label, needed for a part's colour, which is looked up by its label and
// not by a shape.
std::optional<Rgb> colourOf(const Handle(XCAFDoc_ColorTool) & tool, const TDF_Label &l)
{
    Quantity_Color c;
    if (tool->GetColor(l, XCAFDoc_ColorSurf, c) || tool->GetColor(l, XCAFDoc_ColorGen, c)) {
        double r = 0, g = 0, b = 0;
        c.Values(r, g, b, Quantity_TOC_sRGB); // as the file writes it
        return Rgb{r, g, b};
    }
    return std::nullopt;
}

OccFaces readWithOcc(const std::string &path)
{
    OccFaces out;
    STEPCAFControl_Reader reader;
    // Must be set before the transfer, which otherwise leaves the colours out of the document.
    reader.SetColorMode(true);
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
        return out;
    Handle(TDocStd_Document) doc;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
    // Closed on every way out: the application keeps each document it made until then.
    struct CloseDocument
    {
        // A reference to the handle and not a copy. This guard is declared after doc, so it is
        // destroyed first and still finds the handle valid.
        Handle(TDocStd_Document) & doc;
        ~CloseDocument()
        {
            if (!doc.IsNull())
                XCAFApp_Application::GetApplication()->Close(doc);
        }
    } closeDocument{doc};
    if (!reader.Transfer(doc))
        return out;
    out.read = true;
    const Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
    const Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
    const Handle(XSControl_WorkSession) &ws = reader.Reader().WS();
    const Handle(XSControl_TransferReader) &tr = ws->TransferReader();
    const Handle(StepData_StepModel) model = Handle(StepData_StepModel)::DownCast(ws->Model());
    // The record numbers come from this model, so without it no face can be matched. The result is
    // then read but empty, and the caller's check for more than zero faces fails.
    if (model.IsNull())
        return out;
    TDF_LabelSequence labels;
    shapes->GetShapes(labels);
    // Open CASCADE's sequences count from 1, so the last index is the length itself.
    for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
        const TDF_Label &part = labels.Value(i);
        if (shapes->IsAssembly(part))
            continue;
        const TopoDS_Shape shape = shapes->GetShape(part);
        const std::optional<Rgb> partColour = colourOf(colours, part);
        // Each face with the nearest colour: its own, its shell's, its solid's, its part's.
        std::map<const TopoDS_TShape *, std::optional<Rgb>> inherited;
        // Hands the colour of each solid or shell on to the faces inside it. Faces are keyed by
        // their TShape, which leaves out location and orientation, so the same face is found again
        // when the part is walked below.
        const auto walk = [&](TopAbs_ShapeEnum kind) {
            for (TopExp_Explorer e(shape, kind); e.More(); e.Next()) {
                const std::optional<Rgb> c = colourOf(colours, e.Current());
                if (!c)
                    continue;
                for (TopExp_Explorer f(e.Current(), TopAbs_FACE); f.More(); f.Next())
                    inherited[f.Current().TShape().get()] = c;
            }
        };
        // Solids go first because a later entry replaces an earlier one: with a red solid and a
        // blue shell in it, the shell's faces end up blue.
        walk(TopAbs_SOLID);
        walk(TopAbs_SHELL);
        for (TopExp_Explorer f(shape, TopAbs_FACE); f.More(); f.Next()) {
            const TopoDS_Shape &face = f.Current();
            // Leads from the face back to the STEP entity it was made from. Faces without one, or
            // without a positive number, are left out.
            const Handle(Standard_Transient) entity = tr->EntityFromShapeResult(face, 1);
            if (entity.IsNull())
                continue;
            const Standard_Integer id = model->IdentLabel(entity);
            if (id <= 0)
                continue;
            // The face's own colour comes first, then what the walks stored, then the part's,
            // which may be none.
            std::optional<Rgb> c = colourOf(colours, face);
            if (!c) {
                const auto hit = inherited.find(face.TShape().get());
                c = hit != inherited.end() ? hit->second : partColour;
            }
            // Assignment, so if a record's face is met again, the last colour found holds.
            out.faces[static_cast<std::uint64_t>(id)] = c;
        }
    }
    return out;
}

TEST(StylesAgainstOpenCascade, FaceColoursOfTheCorpusParts)
{
    std::size_t compared = 0;
    for (const char *file : {"bug25045_ick_0433.stp", "4040_base_mount.step", "arm.step",
                             "bug31670_russian.stp", "screw.step"}) {
        SCOPED_TRACE(file);
        const std::string path = kCorpus + "/" + file;
        // A missing file ends the whole test, whereas a file that Open CASCADE cannot read fails
        // and lets the next files run.
        ASSERT_TRUE(kelvornis::test::isCorpusFile(path));
        const OccFaces occ = readWithOcc(path);
        if (!occ.read) {
            ADD_FAILURE() << "Open CASCADE does not read it";
            continue;
        }
        const Records records
            = Records::read(kelvornis::Document::fromBytes(kelvornis::test::requiredText(path)));
        const StyleReport report = readStyles(records);
        std::map<std::uint64_t, Rgb> ours;
        for (const ItemColour &c : report.items) {
            const ItemStyle &s = report.styles[c.style];
            // Styles that colour only curves are left out, as they give a face no colour. A face
            // with such a style then counts as having none.
            if (s.surface)
                ours[records.number(c.item).value()]
                    = {s.surface->red, s.surface->green, s.surface->blue};
        }
        std::size_t faces = 0;
        for (const auto &[id, colour] : occ.faces) {
            const auto hit = ours.find(id);
            ++faces;
            if (!colour) {
                EXPECT_EQ(hit, ours.end()) << "#" << id << ": Open CASCADE gives it no colour";
                continue;
            }
            // Has to stop the test, since the iterator is read just below.
            ASSERT_NE(hit, ours.end()) << "#" << id << " has no colour here";
            // The small tolerance allows for rounding when Open CASCADE converts colours to its
            // linear values and back.
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(hit->second[k], (*colour)[k], 1e-6) << "#" << id;
        }
        EXPECT_GT(faces, 0u);
        compared += faces;
    }
    // Guards against a run that compares hardly anything, such as when few faces can be traced to
    // their records.
    EXPECT_GT(compared, 1000u);
}

} // namespace
