// A frame as data: the polylines of one picture in picture coordinates, in the order in
// which they are drawn, with the border square last. The plot-data writer and the image
// writers all read it, so there is one geometry path for every output format.
#pragma once

#include <array>

#include "core/model.hpp"

namespace tarvolk {

// The body's nine polylines: two end faces of 7 points and seven faces along the body, each
// over at most two curves of at most kMaxCurvePoints points and one closing point.
inline constexpr int kBodyPolylineCount = 9;
inline constexpr int kEndFacePoints = 7;
inline constexpr int kMaxLongFacePoints = 2 * kMaxCurvePoints + 1;
inline constexpr int kMaxBodyPoints =
    2 * kEndFacePoints + (kBodyPolylineCount - 2) * kMaxLongFacePoints;
// Per pin position: a root strip of 5 points and a leg of 10 in each of the two rows.
inline constexpr int kPinPolylinesPerPosition = 4;
inline constexpr int kRootStripPoints = 5;
inline constexpr int kLegPoints = 10;
inline constexpr int kPinPointsPerPosition = 2 * (kRootStripPoints + kLegPoints);
// The border square: its four corners and the first one again.
inline constexpr int kSquarePoints = 5;

// The largest frame drawFrame makes: every curve full and every pin position drawn.
inline constexpr int kMaxWireFramePoints =
    kMaxBodyPoints + kPinPointsPerPosition * kPinCapacity + kSquarePoints;

// A Drawing holds a frame or the visible pieces of one (hidden_lines.hpp), which may have
// more points than the frame (a cut adds two) and many more polylines: room for twice the
// largest frame's points, and a polyline for every two of them (a piece has two at least).
inline constexpr int kMaxDrawingPoints = 2 * kMaxWireFramePoints;
inline constexpr int kMaxDrawingPolylines = kMaxDrawingPoints / 2;

// Polylines in picture coordinates: x to the right, z upward, y the depth along the line of
// sight. Polyline i holds points[polylineStart(d, i)] up to points[ends[i] - 1].
struct Drawing {
  int pointCount = 0;
  int polylineCount = 0;
  // Set when a point or a polyline did not fit; the drawing is then incomplete. A model that
  // passed the model checks never sets it.
  bool overflowed = false;
  // The side of the picture square the frame was drawn for (the frame's own pictureSize, so
  // that an animated picture size zooms); 0 when unset, and the picture writers then use
  // their run's. clearDrawing keeps it.
  double pictureSize = 0;
  std::array<int, kMaxDrawingPolylines> ends{};
  std::array<Point3, kMaxDrawingPoints> points{};
};

// Empties the drawing; its picture size stays.
void clearDrawing(Drawing& d);

// Appends p to the polyline being drawn. A point beyond the capacity is not stored and marks
// the drawing as overflowed.
void addPoint(Drawing& d, Point3 p);

// Ends the polyline being drawn: the points added since the last end form one polyline. A
// polyline beyond the capacity is not stored and marks the drawing as overflowed.
void endPolyline(Drawing& d);

// The index of the first point of polyline i (0 <= i < polylineCount).
int polylineStart(const Drawing& d, int i);

// The border of the picture square of side pictureSize, from the origin clockwise back to
// it at depth 0: the last polyline of every frame, so that all frames share one scale.
void writeFrameSquare(Drawing& d, const ModelParameters& p);

}  // namespace tarvolk
