#include "capture/image_codec.hpp"

#include <immintrin.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace halvora::capture {

namespace {

// ISA-L's deflate leaves the upper halves of the AVX registers dirty; until they are
// cleared, SSE code elsewhere in the process (libpng, the JSON writer) runs much slower.
__attribute__((target("avx"))) void zero_upper_avx() { _mm256_zeroupper(); }
void clear_upper_vector_state() {
  static const bool has_avx = __builtin_cpu_supports("avx");
  if (has_avx) zero_upper_avx();
}

void put_u32(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v >> 24);
  out[at + 1] = static_cast<char>(v >> 16);
  out[at + 2] = static_cast<char>(v >> 8);
  out[at + 3] = static_cast<char>(v);
}

std::uint32_t chunk_crc(const std::string& out, std::size_t type_at, std::size_t data_length) {
  return crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(out.data() + type_at),
                         static_cast<std::uint64_t>(data_length) + 4);
}

// Appends a whole chunk: length, type, data, CRC over type and data.
void append_chunk(std::string& out, const char (&type)[5], std::string_view data) {
  const std::size_t at = out.size();
  out.resize(at + 8);
  put_u32(out, at, static_cast<std::uint32_t>(data.size()));
  std::memcpy(&out[at + 4], type, 4);
  out.append(data);
  const std::uint32_t crc = chunk_crc(out, at + 4, data.size());
  out.resize(out.size() + 4);
  put_u32(out, out.size() - 4, crc);
}

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// One filtered scan line: the filter byte, then `n` bytes of 4-byte pixels.
void filter_row(PngFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t n,
                std::uint8_t* out) {
  switch (filter) {
    case PngFilter::none:
      *out++ = 0;
      std::memcpy(out, row, n);
      return;
    case PngFilter::sub: {
      *out++ = 1;
      std::size_t i = 0;
      for (; i < 4 && i < n; ++i) out[i] = row[i];
      for (; i + 16 <= n; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, row + i, 16);
        std::memcpy(&b, row + i - 4, 16);
        const Bytes16 d = a - b;
        std::memcpy(out + i, &d, 16);
      }
      for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - 4]);
      return;
    }
    case PngFilter::up: {
      if (!above) return filter_row(PngFilter::none, row, nullptr, n, out);
      *out++ = 2;
      std::size_t i = 0;
      for (; i + 16 <= n; i += 16) {
        Bytes16 a, b;
        std::memcpy(&a, row + i, 16);
        std::memcpy(&b, above + i, 16);
        const Bytes16 d = a - b;
        std::memcpy(out + i, &d, 16);
      }
      for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
      return;
    }
  }
}

constexpr std::array<std::uint32_t, 4> kLevelBufferSize{ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT,
                                                        ISAL_DEF_LVL2_DEFAULT, ISAL_DEF_LVL3_DEFAULT};

// Per-thread scratch memory, kept between encodings: fresh pages cost more than the
// deflate itself on these machines.
struct Scratch {
  std::vector<std::uint8_t> level_buffer;
  std::vector<std::uint8_t> rows;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Filtered rows handed to deflate per call; a few hundred KiB keeps them in cache.
constexpr std::size_t kBatchBytes = 256 * 1024;

// A band of the picture's rows, filtered and deflated on its own: raw deflate ending
// byte-aligned (a sync flush) unless it is the last, so the bands' outputs joined are
// one deflate stream. `adler` receives the Adler-32 of the band's filtered bytes.
struct Band {
  std::uint32_t first = 0, end = 0;  // rows of the rectangle
  bool last = false;
  std::string deflated;
  std::uint32_t adler = 1;
  Status status;
};

void deflate_band(const CapturedImage& image, const PixelRect& rect, PngOptions options, Band& band) {
  try {
    Scratch& s = scratch();
    const std::size_t stride = std::size_t{image.width} * 4;
    const std::size_t row_bytes = std::size_t{rect.width} * 4;
    const std::size_t line = row_bytes + 1;
    const std::size_t batch_rows = std::max<std::size_t>(1, kBatchBytes / line);
    if (s.rows.size() < batch_rows * line) s.rows.resize(batch_rows * line);
    const std::uint32_t level_size = kLevelBufferSize[static_cast<std::size_t>(options.level)];
    if (s.level_buffer.size() < level_size) s.level_buffer.resize(level_size);

    std::string& out = band.deflated;
    // Screen content compresses to about a tenth of the raw size; grown below when not.
    out.resize(row_bytes * (band.end - band.first) / 6 + 1024);

    isal_zstream z;
    isal_deflate_init(&z);
    z.level = static_cast<std::uint32_t>(options.level);
    z.level_buf = level_size ? s.level_buffer.data() : nullptr;
    z.level_buf_size = level_size;
    z.gzip_flag = IGZIP_DEFLATE;
    z.flush = NO_FLUSH;

    const std::uint8_t* base = image.rgba.data() + std::size_t{rect.y} * stride + std::size_t{rect.x} * 4;
    std::size_t written = 0;
    for (std::uint32_t y = band.first; y < band.end;) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(batch_rows, band.end - y));
      for (std::uint32_t r = 0; r < n; ++r) {
        const std::uint8_t* row = base + std::size_t{y + r} * stride;
        filter_row(options.filter, row, y + r ? row - stride : nullptr, row_bytes, s.rows.data() + r * line);
      }
      y += n;
      band.adler = isal_adler32(band.adler, s.rows.data(), std::uint64_t{n} * line);
      z.next_in = s.rows.data();
      z.avail_in = static_cast<std::uint32_t>(n * line);
      const bool band_done = y == band.end;
      z.end_of_stream = band_done && band.last;
      if (band_done && !band.last) z.flush = SYNC_FLUSH;
      for (;;) {
        if (out.size() - written < 64 * 1024) out.resize(out.size() + out.size() / 2 + 256 * 1024);
        z.next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
        z.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out.size() - written, 0x7fffffff));
        const std::uint32_t before = z.avail_out;
        const int rc = isal_deflate(&z);
        clear_upper_vector_state();
        written += before - z.avail_out;
        if (rc != COMP_OK) {
          band.status = make_error("deflate failed (" + std::to_string(rc) + ")");
          return;
        }
        if (z.end_of_stream         ? z.internal_state.state == ZSTATE_END
            : z.flush == SYNC_FLUSH ? z.avail_in == 0 && z.internal_state.state == ZSTATE_NEW_HDR
                                    : z.avail_in == 0)
          break;
      }
    }
    out.resize(written);
  } catch (const std::bad_alloc&) {
    band.status = make_error("out of memory");
  }
}

// The Adler-32 of two pieces joined, from theirs and the second one's length.
std::uint32_t adler32_join(std::uint32_t first, std::uint32_t second, std::uint64_t second_length) {
  constexpr std::uint64_t kBase = 65521;
  const std::uint64_t rem = second_length % kBase;
  const std::uint64_t a1 = first & 0xffff, b1 = first >> 16, a2 = second & 0xffff, b2 = second >> 16;
  const std::uint64_t a = (a1 + a2 + kBase - 1) % kBase;
  const std::uint64_t b = (b1 + b2 + rem * a1 + kBase - rem) % kBase;
  return static_cast<std::uint32_t>(a | (b << 16));
}

// Bands: one per 2 MiB of pixels, at most one per core (and 8), so that a photo-like
// 4K screen takes a quarter of the time it takes on one core.
unsigned band_count(const PixelRect& rect, PngOptions options) {
  if (options.bands) return std::min<unsigned>(options.bands, rect.height);
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::uint64_t pixels_bytes = std::uint64_t{rect.width} * rect.height * 4;
  const auto by_size = static_cast<unsigned>(std::max<std::uint64_t>(1, pixels_bytes / (1u << 20)));
  return std::max(1u, std::min({by_size, cores, 8u, rect.height}));
}

}  // namespace

Result<std::string> encode_png(const CapturedImage& image, const PixelRect& rect, PngOptions options,
                               const PartRunner& parts) {
  if (rect.width == 0 || rect.height == 0) return make_error("Invalid image dimensions");
  if (std::uint64_t{rect.x} + rect.width > image.width || std::uint64_t{rect.y} + rect.height > image.height)
    return make_error("the area lies outside the picture");
  const std::size_t stride = std::size_t{image.width} * 4;
  if (image.rgba.size() < stride * image.height) return make_error("the picture is shorter than its size");
  if (options.level < 0 || options.level > 3) return make_error("unsupported compression level");
  if (rect.width > 0x7fffffffu / 4 - 1) return make_error("the picture is too wide");
  try {
    const unsigned count = band_count(rect, options);
    std::vector<Band> bands(count);
    for (unsigned i = 0; i < count; ++i) {
      bands[i].first = static_cast<std::uint32_t>(std::uint64_t{rect.height} * i / count);
      bands[i].end = static_cast<std::uint32_t>(std::uint64_t{rect.height} * (i + 1) / count);
      bands[i].last = i + 1 == count;
    }
    const std::function<void(unsigned)> band = [&](unsigned i) { deflate_band(image, rect, options, bands[i]); };
    if (parts && count > 1)
      parts(count, band);
    else
      for (unsigned i = 0; i < count; ++i) band(i);
    std::size_t deflated = 0;
    std::uint32_t adler = 1;
    const std::uint64_t line = std::uint64_t{rect.width} * 4 + 1;
    for (const Band& b : bands) {
      if (!b.status) return b.status.error();
      deflated += b.deflated.size();
      adler = adler32_join(adler, b.adler, (b.end - b.first) * line);
    }
    // zlib framing: header, the deflate stream, the Adler-32 of the filtered rows.
    const std::size_t stream = 2 + deflated + 4;
    if (stream > 0x7fffffffu) return make_error("the picture is too large for one PNG chunk");

    std::string out;
    out.reserve(8 + 25 + 12 + stream + 12);
    out.append("\x89PNG\r\n\x1a\n", 8);
    std::string header(13, '\0');
    put_u32(header, 0, rect.width);
    put_u32(header, 4, rect.height);
    header[8] = 8;  // bits per channel
    header[9] = 6;  // RGBA
    append_chunk(out, "IHDR", header);

    // One IDAT chunk holds the whole zlib stream.
    const std::size_t idat_at = out.size();
    out.resize(idat_at + 8);
    put_u32(out, idat_at, static_cast<std::uint32_t>(stream));
    std::memcpy(&out[idat_at + 4], "IDAT", 4);
    out.append("\x78\x01", 2);  // deflate, 32 KiB window, fastest
    for (const Band& b : bands) out.append(b.deflated);
    out.resize(out.size() + 4);
    put_u32(out, out.size() - 4, adler);
    const std::uint32_t crc = chunk_crc(out, idat_at + 4, stream);
    out.resize(out.size() + 4);
    put_u32(out, out.size() - 4, crc);
    append_chunk(out, "IEND", {});
    return out;
  } catch (const std::bad_alloc&) {
    return make_error("out of memory");
  }
}

Result<std::string> encode_png(const CapturedImage& image, PngOptions options, const PartRunner& parts) {
  return encode_png(image, PixelRect{0, 0, image.width, image.height}, options, parts);
}

}  // namespace halvora::capture
