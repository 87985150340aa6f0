#include "output/glb_encoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/animation.hpp"
#include "core/parameters.hpp"
#include "output/glb_sink.hpp"
#include "picture/view.hpp"
#include "run/driver.hpp"
#include "support/run_program.hpp"
#include "support/sink_runs.hpp"

namespace tarvolk {
namespace {

using nlohmann::json;
using test_support::TempDir;

// The views the coordinate checks go through: yaw and pitch of every quadrant, with
// offsets of their own.
struct ViewCase {
  double yaw, pitch, offsetX, offsetY, offsetZ;
};
constexpr ViewCase kViews[] = {
    {0, 0, 6.25, 6.25, 6.25}, {90, 0, 6.25, 6.25, 6.25}, {30, 25, 1, -2, 3},
    {-135, 80, 0, 0, 0},      {200, -40, 5, 7, -1},
};

ModelParameters viewed(const ViewCase& v) {
  ModelParameters p = builtInParameters();
  p.viewYawDeg = v.yaw;
  p.viewPitchDeg = v.pitch;
  p.viewOffsetX = v.offsetX;
  p.viewOffsetY = v.offsetY;
  p.viewOffsetZ = v.offsetZ;
  return p;
}

std::string context(const ViewCase& v) {
  return "yaw " + std::to_string(v.yaw) + " pitch " + std::to_string(v.pitch);
}

// v turned by the unit quaternion q (x, y, z, w).
GltfVector rotated(const std::array<float, 4>& q, GltfVector v) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  // v + 2 w (u x v) + 2 u x (u x v), u = (x, y, z)
  const double cx = y * v.z - z * v.y, cy = z * v.x - x * v.z, cz = x * v.y - y * v.x;
  const double dx = y * cz - z * cy, dy = z * cx - x * cz, dz = x * cy - y * cx;
  return {v.x + 2 * (w * cx + dx), v.y + 2 * (w * cy + dy), v.z + 2 * (w * cz + dz)};
}

double dot(GltfVector a, GltfVector b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

GltfVector difference(GltfVector a, GltfVector b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

TEST(GlbCoordinates, UnprojectingAPicturePointGivesTheModelPointBack) {
  const Point3 points[] = {{0, 0, 0}, {10, 3, 1.5}, {-2.5, 7, -4}, {5, 1.5, 0.25}};
  for (const ViewCase& v : kViews) {
    const ViewTransform view = makeViewTransform(viewed(v));
    for (const Point3& m : points) {
      const Point3 back = unprojectPoint(view, projectPoint(view, m));
      EXPECT_NEAR(back.x, m.x, 1e-12) << context(v);
      EXPECT_NEAR(back.y, m.y, 1e-12) << context(v);
      EXPECT_NEAR(back.z, m.z, 1e-12) << context(v);
    }
  }
}

GltfVector cross(GltfVector a, GltfVector b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Model z up is glTF's +Y and x its +X; model y is then glTF's -Z, so that an importer that
// turns glTF's +Y up into its own z up (x kept, glTF's +Z to its -y) has the model's
// coordinates back. The map turns the model's right-handed axes into glTF's.
TEST(GlbCoordinates, ModelZIsUpAndXIsXAndTheAxesKeepTheirHand) {
  const GltfVector g = gltfOfModel({1, 2, 3});
  EXPECT_EQ(g.x, 1);
  EXPECT_EQ(g.y, 3);
  EXPECT_EQ(g.z, -2);
  const GltfVector x = gltfOfModel({1, 0, 0});
  const GltfVector y = gltfOfModel({0, 1, 0});
  const GltfVector z = gltfOfModel({0, 0, 1});
  const GltfVector xy = cross(x, y);
  EXPECT_EQ(xy.x, z.x);
  EXPECT_EQ(xy.y, z.y);
  EXPECT_EQ(xy.z, z.z);
}

// The camera stands where the program's viewer does: a model point nearer the program's
// viewer (a larger picture y, which the hidden lines count as nearer) is nearer the camera
// (a larger camera z, as the camera looks along its -Z), one higher in the picture is
// higher in the camera's view, and the camera stands in front of the picture square's
// centre. The picture's x (right, z up, y toward the viewer: a left-handed frame) is then
// the camera's left: the file's view is the program's picture mirrored left to right.
TEST(GlbCoordinates, TheCameraLooksFromTheProgramsViewer) {
  for (const ViewCase& v : kViews) {
    const ModelParameters p = viewed(v);
    const ViewTransform view = makeViewTransform(p);
    const GlbCamera camera = glbCameraOf(p);
    const GltfVector position{camera.translation[0], camera.translation[1], camera.translation[2]};
    const GltfVector right = rotated(camera.rotation, {1, 0, 0});
    const GltfVector up = rotated(camera.rotation, {0, 1, 0});
    const GltfVector back = rotated(camera.rotation, {0, 0, 1});
    const Point3 pictures[] = {{0, 0, 0}, {3, 1, 2}, {-1, 4, 7}, {12.5, -3, 12.5}};
    for (const Point3& q : pictures) {
      const GltfVector g = difference(gltfOfModel(unprojectPoint(view, q)), position);
      EXPECT_NEAR(dot(g, right), p.pictureSize / 2 - q.x, 1e-5) << context(v);
      EXPECT_NEAR(dot(g, up), q.z - p.pictureSize / 2, 1e-5) << context(v);
      EXPECT_NEAR(dot(g, back), q.y - (p.viewOffsetY + p.rowSpacing / 2 + 2 * p.pictureSize), 1e-5)
          << context(v);
    }
    EXPECT_FLOAT_EQ(camera.magnification, static_cast<float>(p.pictureSize / 2)) << context(v);
  }
}

// A cube's faces as the face builder hands the body's over: in picture coordinates, each
// triangle's (b - a) x (c - a) pointing out of the solid. Face by face: the outward
// direction n and two directions u, v along the face with u x v = n.
struct CubeFace {
  Point3 n, u, v;
};
constexpr CubeFace kCubeFaces[] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};
constexpr Point3 kCubeCentre{4, 2, 5};
constexpr double kCubeHalf = 1.5;

StoredPoint cubeCorner(const CubeFace& f, double su, double sv) {
  const auto at = [&](double c, double n, double u, double v) {
    return c + kCubeHalf * (n + su * u + sv * v);
  };
  return {at(kCubeCentre.x, f.n.x, f.u.x, f.v.x), at(kCubeCentre.y, f.n.y, f.u.y, f.v.y),
          at(kCubeCentre.z, f.n.z, f.u.z, f.v.z)};
}

std::unique_ptr<FaceTriangles> cubeFaces() {
  auto faces = std::make_unique<FaceTriangles>();
  for (const CubeFace& f : kCubeFaces) {
    const StoredPoint a = cubeCorner(f, -1, -1), b = cubeCorner(f, 1, -1);
    const StoredPoint c = cubeCorner(f, 1, 1), d = cubeCorner(f, -1, 1);
    faces->triangles[static_cast<std::size_t>(faces->count++)] = {a, b, c, 1, true};
    faces->triangles[static_cast<std::size_t>(faces->count++)] = {a, c, d, 1, true};
  }
  return faces;
}

// In the file every triangle of a solid runs counter-clockwise seen from outside (glTF's
// front face) and its normal is the outward one, whatever the view the faces were made in.
TEST(GlbCoordinates, FacesRunCounterClockwiseFromOutsideWithOutwardNormals) {
  const std::unique_ptr<FaceTriangles> faces = cubeFaces();
  const auto drawing = std::make_unique<Drawing>();
  for (const ViewCase& v : kViews) {
    const ModelParameters p = viewed(v);
    GlbProduct product;
    buildGlbFrame(p, *drawing, faces.get(), product);
    ASSERT_EQ(product.facePositions.size(), 12u * 9u) << context(v);
    const GltfVector centre = gltfOfModel(unprojectPoint(makeViewTransform(p), kCubeCentre));
    for (std::size_t t = 0; t < 12; ++t) {
      const float* c = product.facePositions.data() + 9 * t;
      const GltfVector a{c[0], c[1], c[2]}, b{c[3], c[4], c[5]}, d{c[6], c[7], c[8]};
      const GltfVector turn = cross(difference(b, a), difference(d, a));
      const GltfVector middle{(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3, (a.z + b.z + d.z) / 3};
      EXPECT_GT(dot(turn, difference(middle, centre)), 0) << context(v) << " triangle " << t;
      const double length = std::sqrt(dot(turn, turn));
      for (int corner = 0; corner < 3; ++corner) {
        const float* n = product.faceNormals.data() + 9 * t + 3 * corner;
        EXPECT_NEAR(n[0], turn.x / length, 1e-5) << context(v) << " triangle " << t;
        EXPECT_NEAR(n[1], turn.y / length, 1e-5) << context(v) << " triangle " << t;
        EXPECT_NEAR(n[2], turn.z / length, 1e-5) << context(v) << " triangle " << t;
      }
    }
  }
}

// A GLB read back: its header, chunks and JSON.
struct GlbFile {
  std::uint32_t magic = 0, version = 0, length = 0;
  std::uint32_t jsonLength = 0, jsonType = 0, binLength = 0, binType = 0;
  std::string jsonText;
  std::string bin;
  json document;
};

std::uint32_t wordAt(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

GlbFile readGlb(const std::string& bytes) {
  GlbFile f;
  if (bytes.size() < 28) return f;
  f.magic = wordAt(bytes, 0);
  f.version = wordAt(bytes, 4);
  f.length = wordAt(bytes, 8);
  f.jsonLength = wordAt(bytes, 12);
  f.jsonType = wordAt(bytes, 16);
  f.jsonText = bytes.substr(20, f.jsonLength);
  const std::size_t bin = 20 + std::size_t{f.jsonLength};
  f.binLength = wordAt(bytes, bin);
  f.binType = wordAt(bytes, bin + 4);
  f.bin = bytes.substr(bin + 8);
  f.document = json::parse(f.jsonText);
  return f;
}

std::vector<float> floatsOf(const GlbFile& f, int accessor) {
  const json& a = f.document["accessors"][accessor];
  const json& view = f.document["bufferViews"][a["bufferView"].get<int>()];
  const std::size_t components = a["type"] == "SCALAR" ? 1 : a["type"] == "VEC3" ? 3 : 4;
  std::vector<float> values(a["count"].get<std::size_t>() * components);
  std::memcpy(values.data(), f.bin.data() + view["byteOffset"].get<std::size_t>(),
              values.size() * sizeof(float));
  return values;
}

// The program's GLB of the parameters' frames, written through a GlbSink as a run writes it.
std::string glbOf(const ModelParameters& p, const Animation& animation, int delay,
                  const TempDir& dir) {
  ImageSettings settings;
  settings.delay = delay;
  settings.colours.fill = Colour{0x66, 0x99, 0xcc};
  const std::string name = dir.file("run.glb");
  GlbSink sink(name, OutputTarget{TargetKind::replaceFile, name}, settings, p, animation);
  test_support::TempConsole console("");
  RunSettings run;
  run.jobs = 2;
  run.quiet = true;
  run.animation = animation;
  EXPECT_TRUE(runFrames(p, console.console, sink, run)) << console.err();
  return test_support::readFile(name).value_or("");
}

class GlbFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<ModelParameters> walk = test_support::walkingModel(4, 16);
};

TEST_F(GlbFileTest, TheContainerHoldsAPaddedJsonChunkThenTheBinaryChunk) {
  const std::string bytes = glbOf(*walk, Animation{}, 10, dir);
  const GlbFile f = readGlb(bytes);
  EXPECT_EQ(f.magic, 0x46546C67u);  // "glTF"
  EXPECT_EQ(f.version, 2u);
  EXPECT_EQ(f.length, bytes.size());
  EXPECT_EQ(f.jsonType, 0x4E4F534Au);  // "JSON"
  EXPECT_EQ(f.jsonLength % 4, 0u);
  const std::size_t end = f.jsonText.find_last_not_of(' ');
  EXPECT_EQ(f.jsonText[end], '}') << "only spaces pad the JSON";
  EXPECT_EQ(f.binType, 0x004E4942u);  // "BIN\0"
  EXPECT_EQ(f.binLength % 4, 0u);
  EXPECT_EQ(f.binLength, f.bin.size());
  EXPECT_EQ(f.document["buffers"][0]["byteLength"].get<std::uint32_t>(), f.binLength);
}

TEST(GlbFront, PadsTheJsonWithSpacesToWholeWords) {
  const std::string text = "{\"a\":1}";  // 7 characters
  const std::string front = glbFront(text, 8);
  ASSERT_EQ(front.size(), 12u + 8u + 8u + 8u);
  EXPECT_EQ(wordAt(front, 8), 12u + 8u + 8u + 8u + 8u);
  EXPECT_EQ(wordAt(front, 12), 8u);
  EXPECT_EQ(front.substr(20, 8), "{\"a\":1} ");
  EXPECT_EQ(wordAt(front, 28), 8u);
}

TEST_F(GlbFileTest, EveryPositionAccessorsBoundsAreThoseOfItsValues) {
  const GlbFile f = readGlb(glbOf(*walk, Animation{}, 10, dir));
  int checked = 0;
  for (const json& mesh : f.document["meshes"]) {
    for (const json& primitive : mesh["primitives"]) {
      const int accessor = primitive["attributes"]["POSITION"];
      const std::vector<float> v = floatsOf(f, accessor);
      ASSERT_FALSE(v.empty());
      for (int c = 0; c < 3; ++c) {
        float lo = v[static_cast<std::size_t>(c)], hi = lo;
        for (std::size_t i = static_cast<std::size_t>(c); i < v.size(); i += 3) {
          lo = std::min(lo, v[i]);
          hi = std::max(hi, v[i]);
        }
        EXPECT_EQ(f.document["accessors"][accessor]["min"][c].get<float>(), lo) << accessor;
        EXPECT_EQ(f.document["accessors"][accessor]["max"][c].get<float>(), hi) << accessor;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, 2 * 4) << "faces and lines in each of the four frames";
}

TEST_F(GlbFileTest, EachFrameIsShownForOneDelayByStepKeys) {
  constexpr int kDelay = 25;
  const GlbFile f = readGlb(glbOf(*walk, Animation{}, kDelay, dir));
  const json& animation = f.document["animations"][0];
  ASSERT_EQ(animation["channels"].size(), 4u) << "one scale channel per frame, no camera";
  for (int i = 0; i < 4; ++i) {
    const json& channel = animation["channels"][i];
    EXPECT_EQ(channel["target"]["path"], "scale");
    const json& node = f.document["nodes"][channel["target"]["node"].get<int>()];
    EXPECT_EQ(node["name"], "frame-" + std::to_string(i + 1));
    const json& sampler = animation["samplers"][channel["sampler"].get<int>()];
    EXPECT_EQ(sampler["interpolation"], "STEP");
    const std::vector<float> times = floatsOf(f, sampler["input"]);
    const std::vector<float> scales = floatsOf(f, sampler["output"]);
    ASSERT_EQ(scales.size(), 3 * times.size());
    // The scale at a time: the value of the last key at or before it.
    const auto scaleAt = [&](double t) {
      float s = scales[0];
      for (std::size_t j = 0; j < times.size(); ++j) {
        if (times[j] <= t) s = scales[3 * j];
      }
      return s;
    };
    for (int k = 1; k <= 4; ++k) {
      const double middle = (k - 0.5) * kDelay / 100.0;
      EXPECT_EQ(scaleAt(middle), k == i + 1 ? 1.0f : 0.0f) << "frame node " << i + 1 << " at " << k;
    }
    EXPECT_FLOAT_EQ(times.front(), 0.0f);
    EXPECT_FLOAT_EQ(times.back(), 4 * kDelay / 100.0f) << "every channel spans the round";
    // Node i shows from i x delay: the key where its scale becomes 1.
    for (std::size_t j = 0; j < times.size(); ++j) {
      if (scales[3 * j] == 1.0f) {
        EXPECT_FLOAT_EQ(times[j], static_cast<float>(i * kDelay / 100.0));
        break;
      }
    }
  }
}

Animation turntable(const ModelParameters& p) {
  Animation a;
  a.count = 1;
  a.settings[0].parameter = ParameterId::viewYawDeg;
  a.settings[0].shape = AnimationShape::loop;
  a.settings[0].keyCount = 2;
  a.settings[0].keys = {p.viewYawDeg, p.viewYawDeg + 360};
  return a;
}

// Whether every corner of u lies within 1e-5 of a corner of v.
bool cornersWithin(const std::vector<float>& u, const std::vector<float>& v) {
  for (std::size_t i = 0; i < u.size(); i += 3) {
    bool found = false;
    for (std::size_t j = 0; j < v.size() && !found; j += 3) {
      found = std::abs(u[i] - v[j]) < 1e-5 && std::abs(u[i + 1] - v[j + 1]) < 1e-5 &&
              std::abs(u[i + 2] - v[j + 2]) < 1e-5;
    }
    if (!found) return false;
  }
  return true;
}

// The meshes are the model's: a turning view leaves every frame's lines where they are (the
// same pieces in the same order), and its faces on the same corners (the faces' triangles
// are made in picture coordinates, where a polygon's triangulation may come out otherwise
// under another view, so only their corners are compared).
TEST_F(GlbFileTest, ATurntableTurnsTheCameraAndLeavesTheMeshes) {
  const GlbFile fixed = readGlb(glbOf(*walk, Animation{}, 10, dir));
  const GlbFile turning = readGlb(glbOf(*walk, turntable(*walk), 10, dir));
  ASSERT_EQ(fixed.document["meshes"].size(), turning.document["meshes"].size());
  for (std::size_t m = 0; m < fixed.document["meshes"].size(); ++m) {
    const json& a = fixed.document["meshes"][m]["primitives"];
    const json& b = turning.document["meshes"][m]["primitives"];
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    const std::vector<float> faces = floatsOf(fixed, a[0]["attributes"]["POSITION"]);
    const std::vector<float> turnedFaces = floatsOf(turning, b[0]["attributes"]["POSITION"]);
    EXPECT_TRUE(cornersWithin(faces, turnedFaces)) << "mesh " << m;
    EXPECT_TRUE(cornersWithin(turnedFaces, faces)) << "mesh " << m;
    const std::vector<float> u = floatsOf(fixed, a[1]["attributes"]["POSITION"]);
    const std::vector<float> v = floatsOf(turning, b[1]["attributes"]["POSITION"]);
    ASSERT_EQ(u.size(), v.size()) << "mesh " << m;
    for (std::size_t j = 0; j < u.size(); ++j) ASSERT_NEAR(u[j], v[j], 1e-5) << "mesh " << m;
  }
  // The camera: rotation and translation keys, one per frame and the round's end, each
  // frame's turned a quarter further about the vertical (glTF's Y).
  const json& channels = turning.document["animations"][0]["channels"];
  ASSERT_EQ(channels.size(), 4u + 2u);
  EXPECT_EQ(channels[4]["target"]["node"], 0);
  EXPECT_EQ(channels[4]["target"]["path"], "rotation");
  const json& sampler =
      turning.document["animations"][0]["samplers"][channels[4]["sampler"].get<int>()];
  const std::vector<float> q = floatsOf(turning, sampler["output"]);
  ASSERT_EQ(q.size(), 4u * 5u);
  for (int k = 0; k + 1 < 4; ++k) {
    const std::array<float, 4> now{q[4 * k], q[4 * k + 1], q[4 * k + 2], q[4 * k + 3]};
    const std::array<float, 4> next{q[4 * k + 4], q[4 * k + 5], q[4 * k + 6], q[4 * k + 7]};
    // The line of sight keeps its slope (the pitch) and turns about the vertical: its
    // level parts are at right angles.
    const GltfVector a = rotated(now, {0, 0, 1});
    const GltfVector b = rotated(next, {0, 0, 1});
    EXPECT_NEAR(a.y, b.y, 1e-5) << "frame " << k + 1;
    EXPECT_GT(a.x * a.x + a.z * a.z, 0.5) << "frame " << k + 1;
    EXPECT_NEAR(a.x * b.x + a.z * b.z, 0.0, 1e-5) << "a quarter turn from frame " << k + 1;
  }
  EXPECT_EQ(fixed.document["animations"][0]["channels"].size(), 4u) << "a fixed camera";
}

}  // namespace
}  // namespace tarvolk
