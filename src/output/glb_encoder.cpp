/*
 * Turns the flat drawings and face triangles of a run into one binary glTF file in which each
 * frame is a node that an animation shows in its turn. A renderer takes a frame's picture
 * coordinates back to model space and on to glTF's axes, leaving float arrays, bounds and a camera
 * in a product. The encoder appends those arrays to the binary chunk in the order the frames are
 * added and keeps a record of offsets and counts for each. When it finishes, it appends the
 * animation's keys, describes the whole chunk in JSON from the records, and writes header and JSON
 * in front. The keys and the JSON are made by separate functions that must agree byte for byte on
 * the layout. start must come before the first add, and finish after the last.
 */
#include "output/glb_encoder.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "output/spill_file.hpp"

namespace tarvolk {

namespace {

// The glTF component type of a float, and the buffer view targets.
constexpr int kFloatComponent = 5126;
constexpr int kArrayBufferTarget = 34962;
constexpr int kTrianglesMode = 4;
// Independent pairs of points, so appendLines stores both ends of each segment.
constexpr int kLinesMode = 1;
// The part of a triangle's longest side squared below which its doubled area counts as
// none: such a triangle has no normal.
constexpr double kFlatTriangleShare = 1e-12;

struct Vec {
  double x, y, z;
};

Vec minus(Point3 a, Point3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(Vec a, Vec b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A model direction d (the difference of two points) as glTF's.
GltfVector gltfDirection(Vec d) {
  // A quarter turn about x that takes the model's z to glTF's up axis y: (0, 0, 1) becomes (0, 1,
  // 0). It must stay the same map as gltfOfModel, or normals and camera axes would no longer fit
  // the positions.
  return {d.x, d.z, -d.y};
}

// Inside-out bounds, so that the first vector sets both ends. With no vector they stay infinite,
// which JSON cannot hold; glbJson therefore uses bounds only where the count is above zero.
void resetBounds(FloatBounds& b) {
  b.min.fill(std::numeric_limits<float>::infinity());
  b.max.fill(-std::numeric_limits<float>::infinity());
}

void appendVector(std::vector<float>& out, GltfVector v, FloatBounds* bounds) {
  // Narrowed before the bounds are taken, so that min and max are exactly values that are stored,
  // not doubles that round differently.
  const float f[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
  for (int i = 0; i < 3; ++i) {
    out.push_back(f[i]);
    if (bounds != nullptr) {
      bounds->min[i] = std::min(bounds->min[i], f[i]);
      bounds->max[i] = std::max(bounds->max[i], f[i]);
    }
  }
}

// The triangle's corners taken to model space and glTF in their own order (both maps are
// rotations, which keep a corner order's turn and the normal it gives), with its unit
// normal; nothing for a triangle of no area.
void appendTriangle(const ViewTransform& view, const FaceTriangle& t, GlbProduct& product) {
  const Point3 a = unprojectPoint(view, t.a);
  const Point3 b = unprojectPoint(view, t.b);
  const Point3 c = unprojectPoint(view, t.c);
  const Vec ab = minus(b, a);
  const Vec ac = minus(c, a);
  const Vec bc = minus(c, b);
  const Vec n = cross(ab, ac);
  const double longest = std::max({dot(ab, ab), dot(ac, ac), dot(bc, bc)});
  const double area2 = std::sqrt(dot(n, n));
  // Both sides are squared lengths, so the test does not depend on the model's scale: legs of 3
  // and 4 give 12 against 25e-12. Written as a negation it also drops NaN and a triangle whose
  // corners coincide (0 > 0 is false), before the division by area2.
  if (!(area2 > kFlatTriangleShare * longest)) return;
  const GltfVector normal = gltfDirection({n.x / area2, n.y / area2, n.z / area2});
  // Each corner gets a position and the same flat normal, so the two arrays have equal length;
  // glbJson counts both by faceCorners.
  for (const Point3& p : {a, b, c}) {
    appendVector(product.facePositions, gltfOfModel(p), &product.faceBounds);
    appendVector(product.faceNormals, normal, nullptr);
  }
}

void appendLines(const ViewTransform& view, const Drawing& d, GlbProduct& product) {
  for (int i = 0; i + 1 < d.polylineCount; ++i) {  // the last is the border square
    const int end = d.ends[static_cast<std::size_t>(i)];
    // Each segment stores both its ends, so inner points appear twice: a polyline of 5 points
    // gives 4 segments, 8 ends and 24 floats.
    for (int j = polylineStart(d, i); j + 1 < end; ++j) {
      const Point3 p = d.points[static_cast<std::size_t>(j)];
      const Point3 q = d.points[static_cast<std::size_t>(j) + 1];
      // A segment of no length is dropped; a frame with only such segments ends with no line data
      // and gets no line primitive.
      if (p.x == q.x && p.y == q.y && p.z == q.z) continue;
      appendVector(product.linePositions, gltfOfModel(unprojectPoint(view, p)),
                   &product.lineBounds);
      appendVector(product.linePositions, gltfOfModel(unprojectPoint(view, q)),
                   &product.lineBounds);
    }
  }
}

// The unit quaternion (x, y, z, w) of the rotation whose matrix has these columns.
std::array<float, 4> quaternionOf(GltfVector c0, GltfVector c1, GltfVector c2) {
  const double m00 = c0.x, m10 = c0.y, m20 = c0.z;
  const double m01 = c1.x, m11 = c1.y, m21 = c1.z;
  const double m02 = c2.x, m12 = c2.y, m22 = c2.z;
  double x, y, z, w;
  // Each branch first finds a component that is not near zero and divides by four times it (s),
  // which keeps the other quotients stable. The identity has trace 3, so s = 4 and w = 1. A half
  // turn about z has trace -1 and m22 largest, so the last branch gives s = 4, z = 1 and w = 0,
  // where the first would divide by zero.
  const double trace = m00 + m11 + m22;
  if (trace > 0) {
    const double s = 2 * std::sqrt(trace + 1);
    w = s / 4, x = (m21 - m12) / s, y = (m02 - m20) / s, z = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    const double s = 2 * std::sqrt(1 + m00 - m11 - m22);
    w = (m21 - m12) / s, x = s / 4, y = (m01 + m10) / s, z = (m02 + m20) / s;
  } else if (m11 > m22) {
    const double s = 2 * std::sqrt(1 + m11 - m00 - m22);
    w = (m02 - m20) / s, x = (m01 + m10) / s, y = s / 4, z = (m12 + m21) / s;
  } else {
    const double s = 2 * std::sqrt(1 + m22 - m00 - m11);
    w = (m10 - m01) / s, x = (m02 + m20) / s, y = (m12 + m21) / s, z = s / 4;
  }
  // Takes out the rounding left in the matrix while still in double precision, as glTF wants unit
  // quaternions.
  const double norm = std::sqrt(x * x + y * y + z * z + w * w);
  return {static_cast<float>(x / norm), static_cast<float>(y / norm), static_cast<float>(z / norm),
          static_cast<float>(w / norm)};
}

// ---- JSON ----

using Json = nlohmann::ordered_json;

// Floats as the doubles they are exactly, so that a reader's bounds check compares equal
// values.
Json floatArray(const float* v, int n) {
  Json a = Json::array();
  for (int i = 0; i < n; ++i) a.push_back(static_cast<double>(v[i]));
  return a;
}

// sRGB 0..255 to the linear factor glTF's colours are.
double linearOf(std::uint8_t channel) {
  const double c = channel / 255.0;
  // The sRGB curve: a straight piece near black, then a power. Channel 10 (0.0392) is the last on
  // the straight piece, 11 (0.0431) the first on the power; 255 gives 1.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Json colourFactor(Colour c) {
  return Json::array({linearOf(c.r), linearOf(c.g), linearOf(c.b), 1});
}

// The accessors and their buffer views, one view each, numbered alike.
struct JsonTables {
  Json accessors = Json::array();
  Json views = Json::array();

  // An accessor of count floats of `type` (components each) at offset; bounds for the
  // positions and times, which glTF requires them for. Returns its index.
  int add(std::int64_t offset, std::int64_t count, const char* type, int components, bool vertex,
          const float* min = nullptr, const float* max = nullptr) {
    // Each call pushes one accessor and one view, so this index names both. Pushing to either
    // table elsewhere would break the numbering.
    const auto index = static_cast<int>(accessors.size());
    Json accessor = {{"bufferView", index},
                     {"componentType", kFloatComponent},
                     {"count", count},
                     {"type", type}};
    // A caller that gives min must give max too, each with `components` values.
    if (min != nullptr) {
      accessor["min"] = floatArray(min, components);
      accessor["max"] = floatArray(max, components);
    }
    accessors.push_back(std::move(accessor));
    Json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", count * components * 4}};
    // Only vertex data names a target; the views of animation keys go without one.
    if (vertex) view["target"] = kArrayBufferTarget;
    views.push_back(std::move(view));
    return index;
  }
};

// A frame node's scale keys: 0 before its frame, 1 over it, 0 after it to the end of the
// round (frames x delay); times in seconds.
struct ScaleKey {
  double time;
  float scale;
};

// Fills keys in rising time and returns their number, 2 to 4. With 3 frames and delay 50, frame
// index 1 gets (0 s, 0), (0.5 s, 1), (1 s, 0), (1.5 s, 0); index 0 needs no leading 0 and index 2
// ends at scale 1. A lone frame gets two keys, both 1. The delay must be above zero for the times
// to differ.
int frameScaleKeys(std::int64_t i, std::int64_t frames, int delay, ScaleKey (&keys)[4]) {
  int n = 0;
  if (i > 0) keys[n++] = {0.0, 0.0f};
  keys[n++] = {glbFrameStart(i + 1, delay), 1.0f};
  if (i + 1 < frames) keys[n++] = {glbFrameStart(i + 2, delay), 0.0f};
  keys[n++] = {glbFrameStart(frames + 1, delay), i + 1 < frames ? 0.0f : 1.0f};
  return n;
}

// Asked by both appendGlbAnimationData and glbJson, which must get the same answer from the same
// records, or the camera keys would be written without being described, or the reverse. An empty
// list gives false.
bool cameraMoves(const std::vector<GlbFrameRecord>& frames) {
  for (const GlbFrameRecord& f : frames) {
    if (!(f.camera == frames.front().camera)) return true;
  }
  return false;
}

void appendRaw(std::string& out, const void* data, std::size_t bytes) {
  out.append(static_cast<const char*>(data), bytes);
}

void appendRawFloat(std::string& out, float v) {
  appendRaw(out, &v, sizeof v);
}

Json cameraNode(const GlbCamera& c) {
  return {{"name", "view"},
          {"camera", 0},
          {"rotation", floatArray(c.rotation.data(), 4)},
          {"translation", floatArray(c.translation.data(), 3)}};
}

// The resting pose shows the first frame and shrinks the others to nothing, so a viewer that does
// not play animations shows one frame, not all on top of each other. A frame without a mesh still
// gets its node, which keeps frame i at node i + 1, after the camera's node 0.
Json frameNode(std::int64_t i, std::optional<int> mesh) {
  Json node = {{"name", "frame-" + std::to_string(i + 1)}};
  if (mesh) node["mesh"] = *mesh;
  const int scale = i == 0 ? 1 : 0;
  node["scale"] = Json::array({scale, scale, scale});
  return node;
}

Json primitive(int position, std::optional<int> normal, int material, int mode) {
  Json attributes = {{"POSITION", position}};
  if (normal) attributes["NORMAL"] = *normal;
  return {{"attributes", std::move(attributes)}, {"material", material}, {"mode", mode}};
}

// A channel of the node's property and its STEP sampler.
void addChannel(Json& channels, Json& samplers, std::int64_t node, const char* path, int input,
                int output) {
  // The channel is pushed first because it names its sampler by the present size of samplers, the
  // index the next line fills.
  channels.push_back({{"sampler", samplers.size()}, {"target", {{"node", node}, {"path", path}}}});
  // STEP holds a key's value until the next key; interpolation would make frames grow and shrink
  // between their times.
  samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "STEP"}});
}

Json material(const char* name, Colour colour) {
  return {
      {"name", name},
      {"pbrMetallicRoughness",
       {{"baseColorFactor", colourFactor(colour)}, {"metallicFactor", 0}, {"roughnessFactor", 1}}}};
}

void putWord(std::string& out, std::uint32_t v) {
  // Lowest byte first, whatever the machine's own order: 0x0102 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Maps a picture point, whose y is its depth, back to the model. With no yaw or pitch only the
// shifts remain: x gains halfLength - offsetX, y loses offsetY (halfSpacing cancels) and z loses
// offsetZ. The turns must be undone in the reverse of the order they were applied.
Point3 unprojectPoint(const ViewTransform& view, Point3 p) {
  // Undo the shifts, then the pitch (the transpose of its rotation), then the yaw.
  const double x3 = p.x - view.offsetX;
  const double y3 = p.y - view.halfSpacing - view.offsetY;
  const double z3 = p.z - view.offsetZ;
  const double x2 = x3;
  const double y2 = view.cosPitch * y3 - view.sinPitch * z3;
  const double z2 = view.sinPitch * y3 + view.cosPitch * z3;
  const double x1 = view.cosYaw * x2 - view.sinYaw * y2;
  const double y1 = view.sinYaw * x2 + view.cosYaw * y2;
  return {x1 + view.halfLength, y1 + view.halfSpacing, z2};
}

GltfVector gltfOfModel(Point3 m) {
  // For example (1, 2, 3) becomes (1, 3, -2).
  return {m.x, m.z, -m.y};
}

GlbCamera glbCameraOf(const ModelParameters& frame) {
  const ViewTransform view = makeViewTransform(frame);
  const double side = frame.pictureSize;
  const Point3 origin = unprojectPoint(view, {0, 0, 0});
  // The difference of two unprojected points cancels the shifts and leaves the pure rotation of a
  // picture axis.
  const auto axis = [&](Point3 picture) {
    return gltfDirection(minus(unprojectPoint(view, picture), origin));
  };
  GlbCamera c;
  // Back (+Z) toward the program's viewer and up (+Y) the picture's up make right (+X = Y x
  // Z) the picture's left: the picture's axes are a left-handed frame.
  c.rotation = quaternionOf(axis({-1, 0, 0}), axis({0, 0, 1}), axis({0, 1, 0}));
  // Picture depth offsetY + halfSpacing is where the model's pivot lies; the camera stands two
  // picture sides from it toward the viewer. With zfar at four sides the view reaches as far
  // behind the pivot as before it.
  const double depth = view.offsetY + view.halfSpacing + 2 * side;
  const GltfVector at = gltfOfModel(unprojectPoint(view, {side / 2, depth, side / 2}));
  c.translation = {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)};
  // An orthographic camera's magnification is half the width it shows, so a side of 100 gives 50,
  // with the camera over the picture's centre.
  c.magnification = static_cast<float>(side / 2);
  c.zfar = static_cast<float>(4 * side);
  return c;
}

// Overwrites whatever the product held, so one product can serve frame after frame; clear keeps
// the vectors' memory. A null faces means a frame of lines only.
void buildGlbFrame(const ModelParameters& frame, const Drawing& drawing, const FaceTriangles* faces,
                   GlbProduct& product) {
  const ViewTransform view = makeViewTransform(frame);
  product.facePositions.clear();
  product.faceNormals.clear();
  product.linePositions.clear();
  resetBounds(product.faceBounds);
  resetBounds(product.lineBounds);
  if (faces != nullptr) {
    for (int i = 0; i < faces->count; ++i) {
      appendTriangle(view, faces->triangles[static_cast<std::size_t>(i)], product);
    }
  }
  appendLines(view, drawing, product);
  product.camera = glbCameraOf(frame);
}

namespace {

class GlbRenderer final : public ProductRenderer<GlbProduct> {
 public:
  GlbRenderer(const ModelParameters& run, const Animation& animation)
      : run_(run), animation_(animation) {}

  void render(std::int64_t k, const Drawing& drawing, bool, const FaceTriangles* faces,
              GlbProduct& product) override {
    if (isAnimated(animation_)) {
      frameParameters(run_, animation_, k, frame_);
      buildGlbFrame(frame_, drawing, faces, product);
    } else {
      // Without animation the run's own parameters serve each frame, whatever k is.
      buildGlbFrame(run_, drawing, faces, product);
    }
  }

 private:
  ModelParameters run_;
  Animation animation_;
  ModelParameters frame_;
};

}  // namespace

std::unique_ptr<ProductRenderer<GlbProduct>> makeGlbRenderer(const ModelParameters& run,
                                                             const Animation& animation) {
  return std::make_unique<GlbRenderer>(run, animation);
}

// The start in seconds of frame k, counted from 1, with the delay in hundredths of a second: frame
// 3 at delay 4 starts at 0.08. k one past the last frame gives the end of the round.
double glbFrameStart(std::int64_t k, int delay) {
  return static_cast<double>(k - 1) * delay / 100.0;
}

// Writes for each frame its n key times and then n scale triples, 16 bytes a key. If the camera
// moves, the times shared by its two tracks follow, then all rotations, then all translations.
// glbJson walks the same order to compute offsets, so a change here needs the same change there.
void appendGlbAnimationData(const std::vector<GlbFrameRecord>& frames, int delay,
                            std::string& out) {
  const auto count = static_cast<std::int64_t>(frames.size());
  for (std::int64_t i = 0; i < count; ++i) {
    ScaleKey keys[4];
    const int n = frameScaleKeys(i, count, delay, keys);
    for (int j = 0; j < n; ++j) appendRawFloat(out, static_cast<float>(keys[j].time));
    for (int j = 0; j < n; ++j) {
      for (int c = 0; c < 3; ++c) appendRawFloat(out, keys[j].scale);
    }
  }
  if (!cameraMoves(frames)) return;
  for (std::int64_t k = 1; k <= count + 1; ++k) {
    appendRawFloat(out, static_cast<float>(glbFrameStart(k, delay)));
  }
  const auto cameraOf = [&](std::int64_t k) -> const GlbCamera& {
    // k counts from 0 here, and the key at the end of the round repeats the last camera: three
    // frames give indices 0, 1, 2, 2.
    return frames[static_cast<std::size_t>(std::min(k, count - 1))].camera;
  };
  for (std::int64_t k = 0; k <= count; ++k) appendRaw(out, cameraOf(k).rotation.data(), 16);
  for (std::int64_t k = 0; k <= count; ++k) appendRaw(out, cameraOf(k).translation.data(), 12);
}

std::string glbJson(const std::vector<GlbFrameRecord>& frames, std::int64_t animationOffset,
                    std::int64_t binaryLength, Colour line, Colour fill, int delay) {
  assert(!frames.empty() && "a file of one frame at least");
  const auto count = static_cast<std::int64_t>(frames.size());
  JsonTables tables;
  Json nodes = Json::array({cameraNode(frames.front().camera)});
  Json meshes = Json::array();
  for (std::int64_t i = 0; i < count; ++i) {
    const GlbFrameRecord& f = frames[static_cast<std::size_t>(i)];
    Json primitives = Json::array();
    // A part without points is left out, since a glTF accessor must have at least one element and
    // its bounds would be infinite.
    if (f.faceCorners > 0) {
      const int position = tables.add(f.faceOffset, f.faceCorners, "VEC3", 3, true,
                                      f.faceBounds.min.data(), f.faceBounds.max.data());
      const int normal =
          tables.add(f.faceOffset + f.faceCorners * 12, f.faceCorners, "VEC3", 3, true);
      primitives.push_back(primitive(position, normal, 0, kTrianglesMode));
    }
    if (f.lineEnds > 0) {
      const int position = tables.add(f.lineOffset, f.lineEnds, "VEC3", 3, true,
                                      f.lineBounds.min.data(), f.lineBounds.max.data());
      primitives.push_back(primitive(position, std::nullopt, 1, kLinesMode));
    }
    std::optional<int> mesh;
    if (!primitives.empty()) {
      // Meshes are numbered apart from frames: if the second frame is empty, the third uses mesh
      // 1.
      mesh = static_cast<int>(meshes.size());
      meshes.push_back(
          {{"name", "frame-" + std::to_string(i + 1)}, {"primitives", std::move(primitives)}});
    }
    nodes.push_back(frameNode(i, mesh));
  }
  // The animation: each frame node's scale keys, then the camera's, laid out as
  // appendGlbAnimationData writes them.
  Json channels = Json::array();
  Json samplers = Json::array();
  std::int64_t offset = animationOffset;
  for (std::int64_t i = 0; i < count; ++i) {
    ScaleKey keys[4];
    const int n = frameScaleKeys(i, count, delay, keys);
    // The times rise, so the first and last keys are the bounds; narrowed to float as the stored
    // keys are.
    const auto first = static_cast<float>(keys[0].time);
    const auto last = static_cast<float>(keys[n - 1].time);
    const int input = tables.add(offset, n, "SCALAR", 1, false, &first, &last);
    offset += n * 4;
    const int output = tables.add(offset, n, "VEC3", 3, false);
    offset += n * 12;
    addChannel(channels, samplers, i + 1, "scale", input, output);
  }
  if (cameraMoves(frames)) {
    const float first = 0;
    const auto last = static_cast<float>(glbFrameStart(count + 1, delay));
    // One input accessor serves both the rotation and the translation sampler.
    const int input = tables.add(offset, count + 1, "SCALAR", 1, false, &first, &last);
    offset += (count + 1) * 4;
    const int rotation = tables.add(offset, count + 1, "VEC4", 4, false);
    offset += (count + 1) * 16;
    const int translation = tables.add(offset, count + 1, "VEC3", 3, false);
    offset += (count + 1) * 12;
    addChannel(channels, samplers, 0, "rotation", input, rotation);
    addChannel(channels, samplers, 0, "translation", input, translation);
  }
  assert(offset == binaryLength && "the animation's keys end the binary chunk");

  const GlbCamera& camera = frames.front().camera;
  Json sceneNodes = Json::array();
  for (std::int64_t i = 0; i <= count; ++i) sceneNodes.push_back(i);
  // Magnification and zfar come from the first frame and hold for the whole run, as the channels
  // move only the camera's rotation and translation.
  const auto magnification = static_cast<double>(camera.magnification);
  Json lines = material("lines", line);
  // Lines carry no normals to be lit by, so they show their plain colour.
  lines["extensions"] = {{"KHR_materials_unlit", Json::object()}};
  Json faces = material("faces", fill);
  // Faces are also seen from behind, where a single-sided material would be culled.
  faces["doubleSided"] = true;
  Json document = {{"asset", {{"version", "2.0"}, {"generator", "tarvolk"}}},
                   {"extensionsUsed", Json::array({"KHR_materials_unlit"})},
                   {"scene", 0},
                   {"scenes", Json::array({{{"name", "chip"}, {"nodes", std::move(sceneNodes)}}})},
                   {"nodes", std::move(nodes)},
                   {"cameras", Json::array({{{"type", "orthographic"},
                                             {"orthographic",
                                              {{"xmag", magnification},
                                               {"ymag", magnification},
                                               {"znear", 0},
                                               {"zfar", static_cast<double>(camera.zfar)}}}}})}};
  // glTF does not allow an empty array, so a run that draws nothing has no "meshes" at all.
  if (!meshes.empty()) document["meshes"] = std::move(meshes);
  // The order matters: primitives name the faces' material as 0 and the lines' as 1.
  document["materials"] = Json::array({std::move(faces), std::move(lines)});
  document["accessors"] = std::move(tables.accessors);
  document["bufferViews"] = std::move(tables.views);
  document["buffers"] = Json::array({{{"byteLength", binaryLength}}});
  document["animations"] = Json::array(
      {{{"name", "walk"}, {"channels", std::move(channels)}, {"samplers", std::move(samplers)}}});
  return document.dump();
}

std::string glbFront(const std::string& json, std::int64_t binaryLength) {
  assert(binaryLength % 4 == 0 && "the binary chunk is whole words");
  // The JSON chunk is filled with spaces to whole words, as 13 bytes to 16; its stated length
  // includes them.
  std::string padded = json;
  while (padded.size() % 4 != 0) padded += ' ';
  // The length in the header is that of the whole file, so it counts the binary chunk although its
  // bytes are not part of the returned string.
  const std::int64_t total = kGlbHeaderLength + kGlbChunkHeaderLength +
                             static_cast<std::int64_t>(padded.size()) + kGlbChunkHeaderLength +
                             binaryLength;
  std::string front;
  putWord(front, kGlbMagic);
  putWord(front, kGlbVersion);
  putWord(front, static_cast<std::uint32_t>(total));
  putWord(front, static_cast<std::uint32_t>(padded.size()));
  putWord(front, kGlbJsonChunk);
  front += padded;
  putWord(front, static_cast<std::uint32_t>(binaryLength));
  putWord(front, kGlbBinChunk);
  return front;
}

GlbEncoder::GlbEncoder(Colour line, Colour fill, int delay, std::int64_t frameCount)
    : line_(line), fill_(fill), delay_(delay), expectedFrames_(frameCount) {
  frames_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(frameCount, 1)));
}

// An upper bound for the JSON, fixed before any frame is known. It must be a multiple of four:
// glbFront would otherwise pad further, and the front would run over the start of the binary data.
std::int64_t glbJsonRoom(std::int64_t frameCount) {
  return kGlbJsonRoomFixed + kGlbJsonRoomPerFrame * std::max<std::int64_t>(frameCount, 1);
}

// Keeps a pointer to out, which must live until finish returns. The JSON comes first in the file
// but is known last, so the way of writing depends on whether out can go back to its start.
std::optional<EncodeFailure> GlbEncoder::start(ByteOutput& out) {
  out_ = &out;
  jsonRoom_ = glbJsonRoom(expectedFrames_);
  spilled_ = !out.isSeekable();
  if (spilled_) {
    // A stream: the binary chunk goes to a temporary file until the front can be written.
    if (const int error = spill_.open(spillFolder())) return spillFailure(error);
    binary_ = &spill_.output();
    return std::nullopt;
  }
  // The room of the header, the JSON chunk and the binary chunk's header, as spaces for
  // now; the frames' data follows.
  binary_ = &out;
  const std::string room(static_cast<std::size_t>(kGlbHeaderLength + kGlbChunkHeaderLength +
                                                  jsonRoom_ + kGlbChunkHeaderLength),
                         ' ');
  if (!out.write(room)) return writeFailureOf(out);
  return std::nullopt;
}

EncodeFailure GlbEncoder::spillFailure(int error) const {
  return EncodeFailure{
      "write", 0,
      "the binary data's temporary file in " + spill_.folder() + ": " + std::strerror(error)};
}

EncodeFailure GlbEncoder::binaryFailure() const {
  if (!spilled_) return writeFailureOf(*out_);
  const auto failure = spill_.failure();
  // EIO stands in when the spill file recorded no failure of its own, so that an error is reported
  // in any case.
  return spillFailure(failure ? failure->error : EIO);
}

bool GlbEncoder::appendBinary(const void* data, std::size_t bytes) {
  // Counts bytes of the binary chunk alone, without the room before it, since buffer view offsets
  // start there. What is appended is floats, so the length stays a multiple of four, as glbFront
  // asserts.
  binaryLength_ += static_cast<std::int64_t>(bytes);
  return binary_->write(std::string_view(static_cast<const char*>(data), bytes));
}

bool GlbEncoder::appendFloats(const std::vector<float>& values) {
  return appendBinary(values.data(), values.size() * sizeof(float));
}

// Frames must come in order, as a record's place in frames_ decides its node and its time. Two
// triangles and three segments give 72 bytes of positions, 72 of normals and 72 of line ends, so
// lineOffset is faceOffset + 144.
std::optional<EncodeFailure> GlbEncoder::add(GlbProduct& frame) {
  GlbFrameRecord record;
  record.faceOffset = binaryLength_;
  record.faceCorners = static_cast<std::int64_t>(frame.facePositions.size() / 3);
  if (!appendFloats(frame.facePositions) || !appendFloats(frame.faceNormals)) {
    return binaryFailure();
  }
  record.lineOffset = binaryLength_;
  record.lineEnds = static_cast<std::int64_t>(frame.linePositions.size() / 3);
  if (!appendFloats(frame.linePositions)) return binaryFailure();
  record.faceBounds = frame.faceBounds;
  record.lineBounds = frame.lineBounds;
  record.camera = frame.camera;
  // Recorded only once all its data is written, so a failed frame leaves no record.
  frames_.push_back(record);
  return std::nullopt;
}

std::optional<EncodeFailure> GlbEncoder::finish() {
  // Taken before the keys are appended, while the JSON below needs the length after them.
  const std::int64_t animationOffset = binaryLength_;
  std::string keys;
  appendGlbAnimationData(frames_, delay_, keys);
  if (!appendBinary(keys.data(), keys.size())) return binaryFailure();
  std::string json = glbJson(frames_, animationOffset, binaryLength_, line_, fill_, delay_);
  // The JSON fills the room kept for it, on a stream as in a file, so that the two are
  // the same bytes (a run of more frames than expected, or a JSON longer than its bound,
  // cannot be written so).
  if (static_cast<std::int64_t>(json.size()) > jsonRoom_) {
    return EncodeFailure{"encode", 0, "the glTF's JSON outgrew the room kept for it"};
  }
  json.resize(static_cast<std::size_t>(jsonRoom_), ' ');
  const std::string front = glbFront(json, binaryLength_);
  if (!spilled_) {
    // The front has exactly the length of the spaces written by start, so it replaces them and
    // ends where the first frame's data begins.
    if (!out_->seek(0) || !out_->write(front)) return writeFailureOf(*out_);
    return std::nullopt;
  }
  if (!out_->write(front)) return writeFailureOf(*out_);
  std::string piece(kMaxWritePiece, '\0');
  if (!spill_.copyTo(*out_, piece)) {
    // A failed copy may come from either side: a read error blames the temporary file, otherwise
    // the output is at fault.
    if (spill_.readError() != 0) return spillFailure(spill_.readError());
    return writeFailureOf(*out_);
  }
  return std::nullopt;
}

}  // namespace tarvolk
