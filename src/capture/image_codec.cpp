#include "capture/image_codec.hpp"

#include <openssl/evp.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace halvora::capture {

namespace {

struct PngSink {
  std::string* out = nullptr;
  bool out_of_memory = false;
  char message[256] = {};
};

void on_png_error(png_structp png, png_const_charp text) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", text ? text : "unknown libpng error");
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

int filter_flags(PngFilter f) {
  switch (f) {
    case PngFilter::none: return PNG_FILTER_NONE;
    case PngFilter::sub: return PNG_FILTER_SUB;
    case PngFilter::all: return PNG_ALL_FILTERS;
  }
  return PNG_ALL_FILTERS;
}

// Holds only trivially destructible locals: libpng leaves through longjmp.
bool write_png(PngSink* sink, png_bytep* rows, std::uint32_t width, std::uint32_t height, PngOptions options) {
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
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, options.level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filter_flags(options.filter));
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<std::string> encode_png(const CapturedImage& image, const PixelRect& rect, PngOptions options) {
  if (rect.width == 0 || rect.height == 0) return make_error("Invalid image dimensions");
  if (std::uint64_t{rect.x} + rect.width > image.width || std::uint64_t{rect.y} + rect.height > image.height)
    return make_error("the area lies outside the picture");
  const std::size_t stride = std::size_t{image.width} * 4;
  if (image.rgba.size() < stride * image.height) return make_error("the picture is shorter than its size");
  try {
    std::vector<png_bytep> rows(rect.height);
    auto* base = const_cast<std::uint8_t*>(image.rgba.data());
    for (std::uint32_t r = 0; r < rect.height; ++r) rows[r] = base + (std::size_t{rect.y} + r) * stride + std::size_t{rect.x} * 4;
    std::string out;
    // Screen content compresses to about a tenth of the raw size at level 1.
    out.reserve(std::size_t{rect.width} * rect.height / 2 + 1024);
    PngSink sink;
    sink.out = &out;
    if (!write_png(&sink, rows.data(), rect.width, rect.height, options)) return make_error(sink.message);
    return out;
  } catch (const std::bad_alloc&) {
    return make_error("out of memory");
  }
}

Result<std::string> encode_png(const CapturedImage& image, PngOptions options) {
  return encode_png(image, PixelRect{0, 0, image.width, image.height}, options);
}

std::string base64_encode(std::string_view bytes) {
  // EVP_EncodeBlock takes an int length; whole groups of 3 bytes keep the chunks seamless.
  // It also writes a NUL after each chunk: the next chunk or the string's own terminator takes it.
  constexpr std::size_t kChunk = 3 * 1024 * 1024;
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                        reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                                        static_cast<int>(n)));
  }
  out.resize(written);
  return out;
}

}  // namespace halvora::capture
