// A frame drawn as a solid: its drawing replaced by the pieces of its lines that no face of
// the chip hides, with the faces kept for the picture writers that fill them.
#pragma once

#include <memory>

#include "core/model.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"
#include "picture/hidden_lines.hpp"

namespace tarvolk {

// Everything one worker needs to remove a frame's hidden lines, allocated once and reused.
struct HiddenLineTables {
  FaceTriangles faces;
  FoldLines folds;
  HiddenLineWork work;
  VisibleDrawing visible;
};

// The tables on the heap, their pages left untouched until a frame writes them.
std::unique_ptr<HiddenLineTables> makeHiddenLineTables();

// Replaces d's polylines by the visible pieces, in their order, the border square last.
// Returns false, leaving d as it was, when the pieces were not complete (v.overflowed); they
// always fit otherwise (a Drawing holds as many as a VisibleDrawing).
bool replaceByVisible(const VisibleDrawing& v, Drawing& d);

// The frame in d, as drawFrame left it for p and frame, turned into its visible pieces: the
// faces are built into t.faces (and stay there, in picture coordinates, for fills), their
// folds found into t.folds, the hidden lines of d and of the folds removed with p's depth
// tolerance and the pieces put in place of d's polylines (the folds' after the others',
// before the border square).
// Returns false when the pieces could not all be kept (d then holds the wire frame).
// Precondition: drawFrame(p, frame, d) made d.
bool removeHiddenLinesOfFrame(const ModelParameters& p, const FrameScratch& frame, Drawing& d,
                              HiddenLineTables& t);

}  // namespace tarvolk
