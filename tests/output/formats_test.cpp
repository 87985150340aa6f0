// The table of the formats: each row's name and extension lead back to it, its default
// names are the files its sink writes, and the sink it makes writes that format's bytes.
#include "output/formats.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "output/memory_files.hpp"
#include "output/video_encoder.hpp"
#include "support/sink_runs.hpp"

namespace tarvolk {
namespace {

std::string upperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool isLowerCaseWord(const std::string& text) {
  for (const char c : text) {
    if (!std::islower(static_cast<unsigned char>(c)) &&
        !std::isdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return !text.empty();
}

TEST(FormatsTest, EveryRowsNameAndExtensionLeadBackToIt) {
  std::set<std::string> names;
  std::set<std::string> extensions;
  for (const FormatRow& row : formatRows()) {
    const std::string extension = row.extension;
    EXPECT_TRUE(names.insert(row.name).second) << row.name << ": a name twice";
    EXPECT_TRUE(extensions.insert(extension).second) << row.name << ": an extension twice";
    EXPECT_TRUE(isLowerCaseWord(row.name)) << row.name;
    ASSERT_EQ(extension.front(), '.') << row.name;
    EXPECT_TRUE(isLowerCaseWord(extension.substr(1))) << row.name;
    EXPECT_EQ(&formatRow(row.format), &row) << row.name;
    EXPECT_EQ(formatNamed(row.name), row.format) << row.name;
    EXPECT_EQ(formatName(row.format), std::string(row.name));
    for (const std::string& file :
         {"walk" + extension, "out/walk" + upperCase(extension), "a.b" + extension}) {
      EXPECT_EQ(formatOfFileName(file), row.format) << row.name << ": " << file;
    }
    EXPECT_NE(formatOfFileName("walk" + extension + ".txt"), row.format) << row.name;
    EXPECT_NE(*row.label, '\0') << row.name;
    EXPECT_NE(*row.mediaType, '\0') << row.name;
  }
  EXPECT_EQ(kDefaultFormat, formatRows().front().format);
  EXPECT_EQ(formatName(kDefaultFormat), std::string("dat")) << "a run writes plot data by default";
}

// What each kind of format takes: an animation or per-frame format is drawn as pictures, a
// plot-data format is not, and only pictures take a matte or a quality.
TEST(FormatsTest, TheSettingsAFormatTakesFitItsKind) {
  for (const FormatRow& row : formatRows()) {
    EXPECT_EQ(row.picture, row.kind != FormatKind::plotFiles) << row.name;
    if (row.matte) {
      EXPECT_TRUE(row.picture) << row.name;
    }
    if (row.quality != nullptr) {
      EXPECT_EQ(row.kind, FormatKind::animation) << row.name;
    }
    EXPECT_EQ(isAnimation(row.format), row.kind == FormatKind::animation) << row.name;
    EXPECT_EQ(isPerFrame(row.format), row.kind == FormatKind::perFrame) << row.name;
    EXPECT_EQ(isPicture(row.format), row.picture) << row.name;
    EXPECT_EQ(isText(row.format), row.text) << row.name;
    EXPECT_EQ(takesMatte(row.format), row.matte) << row.name;
    EXPECT_EQ(isEncoded(row.format), row.quality != nullptr) << row.name;
  }
}

// The lists of the usage errors and the server's texts, in the order of the table.
TEST(FormatsTest, TheFormatsThatTakeSomethingAreListedInTheOrderOfTheTable) {
  EXPECT_EQ(formatNamesTaking(takesMatte), "gif or mp4");
  EXPECT_EQ(formatNamesTaking(isEncoded, " and "), "webp, mp4 and webm");
  EXPECT_EQ(formatNamesRefused(isPicture), "dat");
  EXPECT_EQ(formatNamesRefused(isAnimation), "dat or png");
  EXPECT_EQ(formatNamesRefused([](OutputFormat) { return true; }), "");
}

// The magic bytes each format's files start with, as the formats define them: a row whose
// sink maker were another format's would write those instead.
struct Signature {
  const char* format;
  std::string::size_type at;
  std::string bytes;
};
const Signature kSignatures[] = {
    {"gif", 0, "GIF89a"}, {"png", 0, "\x89PNG\r\n\x1a\n"}, {"svg", 0, "<?xml"}, {"webp", 8, "WEBP"},
    {"mp4", 4, "ftyp"},   {"webm", 0, "\x1a\x45\xdf\xa3"}, {"glb", 0, "glTF"},
    {"dat", 0, ""},  // plain text
};

bool isPlainText(const std::string& bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x7e || (byte < 0x20 && c != '\n' && c != '\t' && c != '\r')) return false;
  }
  return true;
}

// Each row's sink, made as the run makes it, writes the row's default names (an animation's
// one file, or TEST01 and TEST02 with the extension in capitals) and bytes of the format.
TEST(FormatsTest, EveryRowsSinkWritesItsDefaultNamesInItsFormat) {
  constexpr int kFrames = 2;
  ASSERT_EQ(std::size(kSignatures), formatRows().size());
  for (const FormatRow& row : formatRows()) {
    const Signature* signature = nullptr;
    for (const Signature& s : kSignatures) {
      if (s.format == std::string(row.name)) signature = &s;
    }
    ASSERT_NE(signature, nullptr) << row.name << " has no signature here";
    const auto model = test_support::walkingModel(kFrames, 8);
    MemoryFiles files(std::size_t{16} << 20);
    {
      const MemoryFiles::Scope scope(files);
      DirectoryStore store(MemoryFiles::calls());
      SinkOrder order;
      order.image = ImageSettings{64, 1.5, 5};
      order.delay = 5;
      order.rate = FrameRate{20, 1};
      order.pictureSize = model->pictureSize;
      order.store = &store;
      order.calls = MemoryFiles::calls();
      if (row.kind == FormatKind::animation) {
        order.name = row.defaultName;
        order.target = OutputTarget{TargetKind::replaceFile, order.name};
      } else {
        order.frameNames = defaultFrameNames(row.format);
      }
      const auto sink = row.makeSink(order);
      const auto run = test_support::runSink(*model, *sink);
      ASSERT_TRUE(run.ok) << row.name << ": " << run.err;
    }
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files.completed()) {
      names.push_back(name);
      EXPECT_EQ(bytes.compare(signature->at, signature->bytes.size(), signature->bytes), 0)
          << row.name << ": " << name << " does not start as the format does";
      EXPECT_EQ(isPlainText(bytes), row.text) << row.name << ": " << name;
    }
    const std::string capitals = upperCase(row.extension);
    const std::vector<std::string> expected =
        row.kind == FormatKind::animation
            ? std::vector<std::string>{std::string("tarvolk") + row.extension}
            : std::vector<std::string>{"TEST01" + capitals, "TEST02" + capitals};
    EXPECT_EQ(names, expected) << row.name;
  }
}

}  // namespace
}  // namespace tarvolk

namespace tarvolk {
namespace {

// The default quality a row shows is the one its encoder takes without --quality: the
// lossless picture animation, and each video's own Q.
TEST(FormatsTest, TheDefaultQualityShownIsTheEncodersOwn) {
  const struct {
    OutputFormat format;
    std::string expected;
  } kCases[] = {
      {OutputFormat::webp, "lossless"},
      {OutputFormat::mp4, std::to_string(kDefaultMp4Quality)},
      {OutputFormat::webm, std::to_string(kDefaultWebmQuality)},
  };
  for (const auto& c : kCases) {
    const FormatRow& row = formatRow(c.format);
    ASSERT_NE(row.defaultQuality, nullptr) << row.name;
    EXPECT_EQ(row.defaultQuality, c.expected) << row.name;
  }
  for (const FormatRow& row : formatRows()) {
    EXPECT_EQ(row.quality == nullptr, row.defaultQuality == nullptr) << row.name;
  }
}

}  // namespace
}  // namespace tarvolk
