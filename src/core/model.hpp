// The two values a frame is drawn from: the parameters of a run (ModelParameters), which no
// stage of a frame changes, and the frame's scratch (FrameScratch): its scalars, the side-
// profile curves and the pin table, which every frame rewrites. Each stage takes the
// parameters it reads as a const reference and the scratch it reads or writes, so a frame
// can be drawn from any parameters through any scratch, and a test can build either of its
// own.
#pragma once

#include <array>
#include <optional>

namespace tarvolk {

// The system's value of pi. It is deliberately not pi to full double precision: every
// angle in the frame files was computed with this value.
inline constexpr double PI_VALUE = 3.14159265358979;

// Curves hold points at indices 1..kCurveCapacity-1; index 0 is not a point.
inline constexpr int kCurveCapacity = 252;
inline constexpr int kMaxCurvePoints = kCurveCapacity - 1;
// One record per pin position; each position carries one pin in each row.
inline constexpr int kPinCapacity = 40;

// A point of the side profile: x along the body, h the height.
struct Point2 {
  double x = 0.0;
  double h = 0.0;
};

// A point in space. In model space x runs along the body, y across it and z upward; in
// picture space x is to the right, z upward and y the depth along the line of sight.
struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// One pin position, shared by the near and the far row.
struct PinRecord {
  Point2 rootA;  // root edge nearer the body start
  Point2 rootB;  // root edge farther along the body: the foot
  double tiltDeg = 0.0;
};

using Curve = std::array<double, kCurveCapacity>;

// Everything that is fixed for a run: the two entered counts and the built-in dimensions.
struct ModelParameters {
  int frameCount = 0;
  int pinCount = 0;
  double bodyLength = 0.0;
  double rowSpacing = 0.0;
  double bodyWidth = 0.0;
  double bodyThickness = 0.0;
  double pinTipLength = 0.0;
  double pinPointLength = 0.0;
  double pinWidth = 0.0;
  double pinStandoff = 0.0;
  double pinShoulderHeight = 0.0;
  double pinTipWidth = 0.0;
  double waveAmplitude = 0.0;
  double waveLength = 0.0;
  double phaseOffsetDeg = 0.0;
  double viewYawDeg = 0.0;
  double viewPitchDeg = 0.0;
  double pictureSize = 0.0;
  double viewOffsetX = 0.0;
  double viewOffsetY = 0.0;
  double viewOffsetZ = 0.0;
  int spineDensity = 0;
  int spinePointCount = 0;
};

// What one frame computes from its parameters and rewrites for the next: nothing in it
// carries from one frame to the next (startFrame and buildFrameGeometry set every value a
// frame reads), so one scratch serves frames of any parameters. A value-initialised
// FrameScratch is all zero; it holds no parameter.
struct FrameScratch {
  int frameNumber = 0;
  double phaseDeg = 0.0;
  double spineStep = 0.0;
  double pinGap = 0.0;

  Curve spineX{};  // spineX[0] holds the middle of the body
  Curve spineH{};
  Curve topEdgeX{};
  Curve topEdgeH{};
  Curve bottomEdgeX{};
  Curve bottomEdgeH{};
  Curve outlineX{};
  Curve outlineH{};
  int outlineLast = 0;

  std::array<PinRecord, kPinCapacity> pins{};
};

// The pin count that initParameters sets, and from which it derives spinePointCount: the
// spine point count never follows the pin count entered later.
inline constexpr int kBuiltInPinCount = 16;

// The values initParameters derives from other parameters, each computed exactly as it is
// computed there. A caller that changes a source parameter derives the value again with
// these, unless it sets the value itself.
double bodyWidthFrom(double rowSpacing);         // rowSpacing - 0.3
double pinPointLengthFrom(double pinTipLength);  // pinTipLength + 0.2
double waveLengthFrom(double bodyLength);        // 1.2 x bodyLength
double pictureSizeFrom(double bodyLength);       // 1.25 x bodyLength
double viewOffsetFrom(double pictureSize);       // 0.5 x pictureSize, for each of x, y, z
// (kBuiltInPinCount x 0.5 + 1) x (spineDensity + 2) in floating point, truncated toward
// zero; nothing when the result does not fit in an int.
std::optional<int> spinePointCountFrom(int spineDensity);

// Sets every parameter to its built-in default as the parameter rows give it
// (core/parameters.hpp), in their order: each derived value after the values it is derived
// from. spinePointCount is derived here from the default pin count and never again.
void initParameters(ModelParameters& p);

// Sets the six body curves of frame to 0 at indices 1..p.spinePointCount. Index 0, the
// outline and the pin records are left as they are.
void clearCurves(const ModelParameters& p, FrameScratch& frame);

// True when spinePointCount fits the curve tables (2..kMaxCurvePoints points).
bool hasValidSpinePointCount(const ModelParameters& p);

}  // namespace tarvolk
