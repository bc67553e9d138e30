// The kernel's own reading of a whole file, counted: no scope, no meshing.

#include "geometry/kernelcensus.h"

#include "core/exceptions.h"

#include <BRepGProp.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <STEPControl_Reader.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>

#include <algorithm>

namespace kelvornis::geometry {

// Each solid is measured with its own GProp_GProps, so volumes never add up across solids. A file
// that yields no shapes gives zero counts and no volumes.
KernelCensus kernelCensus(const std::string &path)
{
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
        throw EFailure(Failure::KernelCannotReadFile, {path});
    reader.TransferRoots();
    // One compound of every shape, so that a face shared by two shapes counts once.
    TopoDS_Compound all;
    BRep_Builder builder;
    builder.MakeCompound(all);
    // The reader numbers its shapes from 1, as the maps below number their entries.
    for (Standard_Integer i = 1; i <= reader.NbShapes(); ++i)
        builder.Add(all, reader.Shape(i));

    KernelCensus census;
    // These maps compare with IsSame, which ignores orientation: a face used forward by one solid
    // and reversed by its neighbour counts once. Location does matter, so one solid placed twice
    // counts as two.
    TopTools_IndexedMapOfShape solids;
    TopTools_IndexedMapOfShape faces;
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(all, TopAbs_SOLID, solids);
    TopExp::MapShapes(all, TopAbs_FACE, faces);
    TopExp::MapShapes(all, TopAbs_EDGE, edges);
    census.solids = static_cast<std::size_t>(solids.Extent());
    census.faces = static_cast<std::size_t>(faces.Extent());
    census.edges = static_cast<std::size_t>(edges.Extent());
    for (Standard_Integer i = 1; i <= solids.Extent(); ++i) {
        GProp_GProps props;
        BRepGProp::VolumeProperties(solids(i), props);
        census.volumes.push_back(props.Mass());
    }
    // Another file may give the same solids in another order; sorted lists can be compared entry
    // by entry.
    std::sort(census.volumes.begin(), census.volumes.end());
    return census;
}

} // namespace kelvornis::geometry
