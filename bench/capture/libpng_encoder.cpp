/*
 * Turns an RGBA picture into PNG bytes in a string through libpng. libpng_encode owns the row
 * pointers, the output string and the PngSink, while write_png drives the library, whose callbacks
 * reach the string through the sink. On an error the text is left in the sink and control jumps
 * back into write_png, which frees the writer and returns false; libpng_encode then makes that
 * text its error result.
 */
#include "capture/libpng_encoder.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

namespace halvora::capture::bench {

namespace {

struct PngSink {
  std::string* out = nullptr;
  bool out_of_memory = false;
  char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp text) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", text ? text : "unknown libpng error");
  // libpng does not allow an error handler to return. This lands at the setjmp in write_png.
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_write(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    sink->out_of_memory = true;
    png_error(png, "out of memory");
  }
}

void on_png_flush(png_structp) {}

// Holds only trivially destructible locals: libpng leaves through longjmp.
bool write_png(PngSink* sink, png_bytep* rows, std::uint32_t width, std::uint32_t height, int level,
               LibpngFilter filter) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, &on_png_error, &on_png_warning);
  if (!png) {
    std::snprintf(sink->message, sizeof sink->message, "cannot create the PNG writer");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(sink->message, sizeof sink->message, "cannot create the PNG header");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, sink, &on_png_write, &on_png_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter == LibpngFilter::sub ? PNG_FILTER_SUB : PNG_ALL_FILTERS);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::string> libpng_encode(const CapturedImage& image, int level, LibpngFilter filter) {
  const std::size_t stride = std::size_t{image.width} * 4;
  std::vector<png_bytep> rows(image.height);
  auto* base = const_cast<std::uint8_t*>(image.rgba.data());
  // The const_cast is there because libpng takes rows as non-const pointers; writing an image only
  // reads them.
  for (std::uint32_t r = 0; r < image.height; ++r) rows[r] = base + r * stride;
  std::string out;
  // Half a byte per pixel plus 1024, so 1037824 bytes at 1920x1080. A larger PNG still fits, at
  // the price of regrowing the string.
  out.reserve(std::size_t{image.width} * image.height / 2 + 1024);
  PngSink sink;
  sink.out = &out;
  if (!write_png(&sink, rows.data(), image.width, image.height, level, filter)) return make_error(sink.message);
  return out;
}

}  // namespace halvora::capture::bench
