// Makes the WebP, MP4 or WebM of a walking run (the bent model: waveAmplitude 1, viewYawDeg
// 30, viewPitchDeg 25) through the library's encoders, for timing them and measuring their
// size against the frames' PNGs run through img2webp and ffmpeg:
//
//   encoder-run webp|mp4|webm FRAMES PINS [SIZE [DELAY [QUALITY]]]
//
// Every frame is drawn with the PNGs' raster (cairo's default anti-aliasing) on this one
// thread and handed to the encoder as grey pixels; the file goes to tarvolk.webp,
// tarvolk.mp4 or tarvolk.webm in the current directory, and its size to standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_models.hpp"
#include "frame/frame.hpp"
#include "frame/model_check.hpp"
#include "output/byte_output.hpp"
#include "output/raster.hpp"
#include "output/video_encoder.hpp"
#include "output/webp_encoder.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: encoder-run webp|mp4|webm FRAMES PINS [SIZE [DELAY [QUALITY]]]\n");
  return 2;
}

int failed(const tarvolk::EncodeFailure& f) {
  std::fprintf(stderr, "encoder-run: cannot %s: %s\n", f.action, f.why().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) return usage();
  const std::string format = argv[1];
  if (format != "webp" && format != "mp4" && format != "webm") return usage();
  tarvolk::ModelParameters model{};
  tarvolk::bench::setBentModel(model);
  model.frameCount = std::atoi(argv[2]);
  model.pinCount = std::atoi(argv[3]);
  tarvolk::ImageSettings settings;
  if (argc > 4) settings.size = std::atoi(argv[4]);
  if (argc > 5) settings.delay = std::atoi(argv[5]);
  const int quality = argc > 6 ? std::atoi(argv[6]) : -1;
  if (!tarvolk::areImageSettingsValid(settings) || !tarvolk::isDrawable(model) ||
      model.frameCount < 1) {
    return usage();
  }

  const std::string name = "tarvolk." + format;
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return usage();
  tarvolk::DescriptorOutput out(fd);
  const int side = settings.size;
  std::unique_ptr<tarvolk::WebpAnimation> webp;
  std::unique_ptr<tarvolk::VideoEncoder> video;
  if (format == "webp") {
    webp = std::make_unique<tarvolk::WebpAnimation>(side, side, tarvolk::WebpOptions{quality});
  } else {
    tarvolk::VideoOptions options;
    options.format = format == "mp4" ? tarvolk::VideoFormat::mp4 : tarvolk::VideoFormat::webm;
    options.width = options.height = side;
    options.rate = tarvolk::FrameRate{100, settings.delay};
    options.quality = quality;
    video = std::make_unique<tarvolk::VideoEncoder>(options);
    if (auto f = video->start(out)) return failed(*f);
  }

  tarvolk::Raster raster(settings, model.pictureSize);
  if (!raster.isReady()) return 1;
  const auto drawing = std::make_unique<tarvolk::Drawing>();
  const auto frame = std::make_unique<tarvolk::FrameScratch>();
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
  const tarvolk::FramePixels pixels{grey.data(), side, side, side, tarvolk::PixelLayout::grey};
  for (std::int64_t k = 1; k <= model.frameCount; ++k) {
    tarvolk::startFrame(model, *frame, k);
    tarvolk::drawFrame(model, *frame, *drawing);
    raster.draw(*drawing);
    for (int r = 0; r < side; ++r)
      raster.readGreyRow(r, grey.data() + static_cast<std::ptrdiff_t>(r) * side);
    const auto f = webp ? webp->add(pixels, settings.delay) : video->add(pixels);
    if (f) return failed(*f);
  }
  const auto f = webp ? webp->finish(out) : video->finish();
  if (f) return failed(*f);
  if (::close(fd) != 0) return 1;
  std::printf("%s %lld bytes\n", name.c_str(), static_cast<long long>(out.size()));
  return 0;
}
