// The animation of a run as one binary glTF 2.0 file (GLB): the chip as a solid in model
// units (one unit one metre), every frame's faces as triangles with normals and its lines as
// a LINES primitive, each frame a node of its own shown for one frame time by a STEP scale
// animation (scale 1 over its frame's time, 0 otherwise), and an orthographic camera on the
// program's view, animated when the run animates the view.
//
// Coordinates. The faces and lines come to the renderer in picture coordinates; the view is
// a rotation about the footprint's centre plus offsets (view.hpp), so each point is taken
// back to model space exactly by the inverse rotation (the transpose) and the offsets
// (unprojectPoint), then to glTF's axes by gltfOfModel, a rotation too: a triangle's
// corners keep their order, counter-clockwise seen from outside for the body's, and every
// normal is the outward one. The camera stands where the program's viewer does, looking the
// same way, its up the picture's up. The picture shows x to the right, z upward and y
// toward the viewer, a left-handed frame, so a right-handed camera there has the picture's
// x to its left: the file's view is the program's picture mirrored left to right.
//
// Frames as nodes rather than morph targets: morph targets need the same vertex count in
// every frame, and the number of triangles and line pieces changes from frame to frame
// (hidden lines cut the lines into a varying number of pieces; degenerate faces are left
// out).
//
// Written as the frames come. A GLB's JSON chunk comes first and holds every offset, and
// the JSON always fills the same room (glbJsonRoom: a bound on the JSON of a run's frames),
// padded with spaces. On a seekable output (a regular file) that room, with the header's,
// is kept at the start as spaces, the frames' binary data written after it at once, and at
// the end the header and the JSON written over it; nothing is read back, so standard
// output sent to a file opened for writing only works too. On a stream (a pipe, a FIFO)
// nothing can be written back: the binary data goes to a temporary file no name leads to
// (SpillFile, in TMPDIR) as the frames come, and at the end the header and the JSON go to
// the stream, then the binary data read back from that file. Either way the run holds one
// frame's data at a time, and the bytes are the same.
//
// Frames rather than counts first: the JSON needs each frame's vertex counts and bounds,
// which only drawing the frame gives (the hidden lines cut the lines, faces of no area are
// left out), so writing the JSON before the frames would draw every frame twice.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/animation.hpp"
#include "core/model.hpp"
#include "output/animation_sink.hpp"
#include "output/byte_output.hpp"
#include "output/colour.hpp"
#include "output/frame_sink.hpp"
#include "output/spill_file.hpp"
#include "picture/drawing.hpp"
#include "picture/faces.hpp"
#include "picture/view.hpp"

namespace tarvolk {

// The GLB container's constants (glTF 2.0, binary file format).
inline constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
inline constexpr std::uint32_t kGlbVersion = 2;
inline constexpr std::uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"
inline constexpr std::uint32_t kGlbBinChunk = 0x004E4942;   // "BIN\0"
inline constexpr int kGlbHeaderLength = 12;
inline constexpr int kGlbChunkHeaderLength = 8;

// The room kept for the JSON in a file: a bound on what the scene and materials take,
// and on what each frame adds (its node, mesh, five accessors and buffer views, channel
// and sampler, whose numbers take 24 characters at most: about 2,500 characters).
inline constexpr std::int64_t kGlbJsonRoomFixed = 8192;
inline constexpr std::int64_t kGlbJsonRoomPerFrame = 3072;
// The JSON chunk's length in a file of frameCount frames.
std::int64_t glbJsonRoom(std::int64_t frameCount);

// The faces' colour when the run fills none.
inline constexpr Colour kGlbDefaultFill{211, 211, 211};

// A point or direction in glTF's axes.
struct GltfVector {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// The model point whose picture point is p under the view: projectPoint's inverse.
Point3 unprojectPoint(const ViewTransform& view, Point3 p);
// The model's (x, y, z) as glTF's (x, z, -y): a rotation, model z up as glTF's +Y and x as
// its +X, so that an importer that turns glTF's +Y up into its own z up (as Blender's
// does: glTF (X, Y, Z) is its (X, -Z, Y)) has the model's own coordinates back.
GltfVector gltfOfModel(Point3 m);

// Where the camera stands and how it is turned: its local -Z looks along the program's line
// of sight, +Y is the picture's up and +X (Y x Z) the picture's left; it stands in front of
// the picture square's centre, twice the picture's side nearer than the footprint's centre.
struct GlbCamera {
  std::array<float, 4> rotation{0, 0, 0, 1};  // unit quaternion x, y, z, w
  std::array<float, 3> translation{};
  float magnification = 1;  // xmag and ymag: half the picture's side
  float zfar = 1;
  friend bool operator==(const GlbCamera&, const GlbCamera&) = default;
};
GlbCamera glbCameraOf(const ModelParameters& frame);

// The bounds of a set of vectors as the file stores them (floats).
struct FloatBounds {
  std::array<float, 3> min{};
  std::array<float, 3> max{};
};

// A frame on its way to the file: its triangles (three corners each, with the triangle's
// normal at each) and line pieces (two ends each) in glTF's axes, their bounds, and the
// camera of its view. The buffers keep their capacity from frame to frame.
struct GlbProduct {
  std::vector<float> facePositions;  // x, y, z per corner
  std::vector<float> faceNormals;    // x, y, z per corner
  std::vector<float> linePositions;  // x, y, z per end
  FloatBounds faceBounds;
  FloatBounds lineBounds;
  GlbCamera camera;
  std::optional<StoreFailure> failure;  // never set: the buffers are made in memory
};

// Fills the product from frame k's drawing and faces (picture coordinates, faces may be
// nullptr) drawn with the frame's parameters: every triangle of the faces but those of no
// area, every piece of every polyline but the border square (the last) and those of no
// length.
void buildGlbFrame(const ModelParameters& frame, const Drawing& drawing, const FaceTriangles* faces,
                   GlbProduct& product);

// Each worker's renderer: frame k's parameters from the run's (with its animation), then
// buildGlbFrame.
std::unique_ptr<ProductRenderer<GlbProduct>> makeGlbRenderer(const ModelParameters& run,
                                                             const Animation& animation);

// The time frame k (from 1) starts, in seconds, each frame shown for delay hundredths.
double glbFrameStart(std::int64_t k, int delay);

// What the encoder keeps of each frame: where its data lies in the binary chunk.
struct GlbFrameRecord {
  std::int64_t faceOffset = 0;  // positions, then normals
  std::int64_t faceCorners = 0;
  std::int64_t lineOffset = 0;
  std::int64_t lineEnds = 0;
  FloatBounds faceBounds;
  FloatBounds lineBounds;
  GlbCamera camera;
};

// The frames' data appended to the binary chunk as they come, then the animation's keys,
// the JSON and the container (see above). Failures: "write" (the output's, or the
// temporary file's with its folder in the reason), "encode" (a JSON beyond its room).
class GlbEncoder final : public AnimationEncoder<GlbProduct> {
 public:
  // Lines in `line`, faces in `fill`, each frame shown for delay hundredths of a second;
  // frameCount frames expected (room is kept for their records).
  GlbEncoder(Colour line, Colour fill, int delay, std::int64_t frameCount);

  std::optional<EncodeFailure> start(ByteOutput& out) override;
  std::optional<EncodeFailure> add(GlbProduct& frame) override;
  std::optional<EncodeFailure> finish() override;

 private:
  bool appendBinary(const void* data, std::size_t bytes);
  bool appendFloats(const std::vector<float>& values);
  EncodeFailure spillFailure(int error) const;
  EncodeFailure binaryFailure() const;

  Colour line_;
  Colour fill_;
  int delay_;
  std::int64_t expectedFrames_;
  std::int64_t jsonRoom_ = 0;  // the JSON chunk's length
  ByteOutput* out_ = nullptr;
  bool spilled_ = false;  // a stream: the binary chunk goes to spill_ until the end
  SpillFile spill_;
  ByteOutput* binary_ = nullptr;  // where the binary chunk goes: out_ or spill_'s file
  std::int64_t binaryLength_ = 0;
  std::vector<GlbFrameRecord> frames_;
};

// The JSON of a file of these frames (records in frame order, their data in the binary
// chunk as GlbEncoder lays it out: every frame's, then the animation's, which begins at
// animationOffset and is written by appendGlbAnimationData), without padding.
std::string glbJson(const std::vector<GlbFrameRecord>& frames, std::int64_t animationOffset,
                    std::int64_t binaryLength, Colour line, Colour fill, int delay);

// The animation's keys for these frames as glbJson lays them out, appended to out.
void appendGlbAnimationData(const std::vector<GlbFrameRecord>& frames, int delay, std::string& out);

// The 12-byte header and the JSON chunk's header and padded JSON for a binary chunk of
// binaryLength bytes (a multiple of 4); the BIN chunk's header follows.
std::string glbFront(const std::string& json, std::int64_t binaryLength);

}  // namespace tarvolk
