/*
 * Decodes GIF and PNG files with giflib and cairo into grey pictures for the tests. decodeGif()
 * reads the whole file, then for each image takes its control data with readExtensions() and plays
 * it with playImage() onto one screen that carries over from image to image, as a viewer would.
 * Failures are reported as text in an error string, and the first one ends the decoding. Colours
 * must be pure grey, since a picture keeps one byte per pixel.
 */
#include "support/image_files.hpp"

#include <cairo.h>
#include <gif_lib.h>

#include <cstdio>
#include <cstring>

namespace tarvolk::test_support {

namespace {

// The grey of a palette entry, or -1 when red, green and blue differ.
int greyOf(const GifColorType& color) {
  return color.Red == color.Green && color.Green == color.Blue ? color.Red : -1;
}

// Must run before playImage(), which needs the transparent index and the disposal found here. If
// an image has several control blocks, the last one wins.
void readExtensions(const SavedImage& saved, GifImage& image, DecodedGif& gif) {
  for (int i = 0; i < saved.ExtensionBlockCount; ++i) {
    const ExtensionBlock& block = saved.ExtensionBlocks[i];
    if (block.Function == GRAPHICS_EXT_FUNC_CODE) {
      GraphicsControlBlock control;
      if (DGifExtensionToGCB(static_cast<size_t>(block.ByteCount), block.Bytes, &control) !=
          GIF_OK) {
        gif.error = "a graphic control extension cannot be read";
        return;
      }
      image.hasControl = true;
      image.delay = control.DelayTime;
      image.disposal = control.DisposalMode;
      image.transparent = control.TransparentColor;
    }
    // The application name, then its data block: sub-block 1 holds the loop count.
    if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
        std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && i + 1 < saved.ExtensionBlockCount) {
      const ExtensionBlock& data = saved.ExtensionBlocks[i + 1];
      if (data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1) {
        // The count is stored low byte first: bytes 44 and 1 give 44 + 256 = 300.
        gif.loopCount = data.Bytes[1] | (data.Bytes[2] << 8);
      }
    }
  }
}

// Draws image i over the screen and returns the screen as shown, then disposes of it.
void playImage(const GifFileType& file, int i, GifImage& image, std::uint8_t background,
               GreyImage& screen, DecodedGif& gif) {
  const SavedImage& saved = file.SavedImages[i];
  // An image's own palette takes precedence over the file's global one.
  const ColorMapObject* palette =
      saved.ImageDesc.ColorMap != nullptr ? saved.ImageDesc.ColorMap : file.SColorMap;
  if (palette == nullptr) {
    gif.error = "image " + std::to_string(i) + " has no palette";
    return;
  }
  // Checked before anything is drawn, because the loops below write to the screen without further
  // bounds checks.
  if (image.left < 0 || image.top < 0 || image.left + image.width > screen.width ||
      image.top + image.height > screen.height) {
    gif.error = "image " + std::to_string(i) + " lies outside the screen";
    return;
  }
  // Copied before drawing, as DISPOSE_PREVIOUS has to bring back what the image covered.
  const GreyImage before = screen;
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c) {
      const int index = saved.RasterBits[static_cast<std::size_t>(r) * image.width + c];
      // A transparent pixel leaves the screen as it was. The test comes before the palette check,
      // so a transparent index may lie beyond the palette. giflib reports -1 when there is none,
      // which no raster byte equals.
      if (index == image.transparent) continue;
      if (index >= palette->ColorCount) {
        gif.error = "image " + std::to_string(i) + " uses an index beyond its palette";
        return;
      }
      const int grey = greyOf(palette->Colors[index]);
      if (grey < 0) {
        gif.error = "image " + std::to_string(i) + " has a pixel that is not grey";
        return;
      }
      screen.pixels[static_cast<std::size_t>(image.top + r) * screen.width + image.left + c] =
          static_cast<std::uint8_t>(grey);
    }
  }
  // The screen is kept before disposal, which affects only what the next image is drawn over.
  gif.screens.push_back(screen);
  if (image.disposal == DISPOSE_BACKGROUND || image.disposal == DISPOSE_PREVIOUS) {
    // Only the image's own rectangle is restored or cleared; the rest of the screen stays.
    for (int r = image.top; r < image.top + image.height; ++r) {
      for (int c = image.left; c < image.left + image.width; ++c) {
        const std::size_t at = static_cast<std::size_t>(r) * screen.width + c;
        screen.pixels[at] = image.disposal == DISPOSE_PREVIOUS ? before.pixels[at] : background;
      }
    }
  }
}

}  // namespace

DecodedGif decodeGif(const std::string& path) {
  DecodedGif gif;
  int error = 0;
  GifFileType* file = DGifOpenFileName(path.c_str(), &error);
  if (file == nullptr) {
    gif.error = std::string("giflib cannot open it: ") + GifErrorString(error);
    return gif;
  }
  if (DGifSlurp(file) != GIF_OK) {
    // The message must be built before the file is closed, since closing frees the structure that
    // holds the error code.
    gif.error = std::string("giflib cannot read it: ") + GifErrorString(file->Error);
    DGifCloseFile(file, &error);
    return gif;
  }
  // The seventh byte stays zero and ends the string after the six signature bytes, such as GIF89a.
  char version[7] = {};
  std::FILE* raw = std::fopen(path.c_str(), "rb");
  if (raw != nullptr) {
    // A short read empties the string, so a partial signature is never reported.
    if (std::fread(version, 1, 6, raw) != 6) version[0] = '\0';
    std::fclose(raw);
  }
  gif.version = version;
  gif.width = file->SWidth;
  gif.height = file->SHeight;
  if (file->SColorMap != nullptr) {
    for (int i = 0; i < file->SColorMap->ColorCount; ++i) {
      // Entries that are not grey are kept as -1, so positions in the list still match the
      // palette's indices.
      gif.palette.push_back(greyOf(file->SColorMap->Colors[i]));
    }
  }
  // White without a usable global palette entry; a background colour that is not grey becomes 0
  // below, since -1 does not fit a pixel.
  int background = 255;
  if (file->SColorMap != nullptr && file->SBackGroundColor < file->SColorMap->ColorCount) {
    background = greyOf(file->SColorMap->Colors[file->SBackGroundColor]);
  }
  const auto backgroundGrey = static_cast<std::uint8_t>(background < 0 ? 0 : background);
  GreyImage screen{
      gif.width, gif.height,
      std::vector<std::uint8_t>(static_cast<std::size_t>(gif.width) * gif.height, backgroundGrey)};
  // Stops after the first error. The image that failed is still added to images, so that list can
  // be longer than screens.
  for (int i = 0; i < file->ImageCount && gif.error.empty(); ++i) {
    const SavedImage& saved = file->SavedImages[i];
    GifImage image;
    image.left = saved.ImageDesc.Left;
    image.top = saved.ImageDesc.Top;
    image.width = saved.ImageDesc.Width;
    image.height = saved.ImageDesc.Height;
    image.localPalette = saved.ImageDesc.ColorMap != nullptr;
    readExtensions(saved, image, gif);
    if (gif.error.empty()) playImage(*file, i, image, backgroundGrey, screen, gif);
    gif.images.push_back(image);
  }
  DGifCloseFile(file, &error);
  return gif;
}

// error must be empty on entry: the row loop runs only while it is, so an old message would leave
// the pixels zero. After a bad pixel, the image comes back with its full size but only partly
// filled.
GreyImage readPng(const std::string& path, std::string& error) {
  GreyImage image;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  // On failure cairo returns a surface in an error state, not null, so the status is what tells,
  // and the surface is still destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    error = std::string("cairo cannot read it: ") +
            cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return image;
  }
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
    error = "not an RGB picture";
    cairo_surface_destroy(surface);
    return image;
  }
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int r = 0; r < image.height && error.empty(); ++r) {
    // Rows are found by the stride, which counts bytes and may exceed four times the width. Each
    // pixel is a 32-bit word in the machine's byte order, so the shifts below hold on any
    // platform.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(r) * stride);
    for (int c = 0; c < image.width; ++c) {
      const std::uint32_t p = row[c];
      // The top byte is undefined in RGB24, so it is read as alpha only for ARGB32: 0xff808080
      // then passes as grey 128.
      const unsigned alpha = format == CAIRO_FORMAT_ARGB32 ? p >> 24 : 255;
      const unsigned red = (p >> 16) & 0xff;
      const unsigned green = (p >> 8) & 0xff;
      const unsigned blue = p & 0xff;
      if (alpha != 255 || red != green || green != blue) {
        error = "pixel " + std::to_string(c) + "," + std::to_string(r) + " is not an opaque grey";
        // Leaves the inner loop only; the outer one ends because error is no longer empty.
        break;
      }
      image.pixels[static_cast<std::size_t>(r) * image.width + c] = static_cast<std::uint8_t>(red);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace tarvolk::test_support
