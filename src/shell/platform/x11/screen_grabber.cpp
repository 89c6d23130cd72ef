/*
 * Copies rectangles of the root window into RGBA buffers and lists the monitors, over a cached XCB
 * connection. monitors() and grab() hold mutex_ throughout and get the connection from
 * connection(), which replaces a broken one. A grab reads the current screen size, clips the
 * rectangle to it, has the server write into the shared segment or else fetches the image over the
 * socket, and converts the pixels straight into their place in the picture. The segment and the
 * flag that shared memory works belong to the connection, so a new connection starts both afresh.
 */
#include "shell/platform/x11/screen_grabber.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace halvora::shell::x11 {

namespace {

// XCB hands out replies and errors as malloc memory that the caller must release with free, not
// delete.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Reply<T> reply(T* p) {
  return Reply<T>(p, &std::free);
}

// Takes ownership of error and frees it on return. Callers pass what a reply call left there: null
// together with a missing reply means the connection itself failed, not the request.
std::string x_error_text(const char* step, xcb_generic_error_t* error) {
  Reply<xcb_generic_error_t> owned = reply(error);
  if (!error) return std::string(step) + " failed: the X connection broke";
  return std::string(step) + " failed: X error " + std::to_string(error->error_code) + " (request " +
         std::to_string(error->major_code) + ")";
}

// A SysV segment the X server writes grabs into. Removed right after the server has
// attached it, so it goes away with the last detach even if we crash.
struct ShmSegment {
  int id = -1;
  void* addr = nullptr;
  // Stays 0 unless the segment is attached here.
  std::size_t bytes = 0;
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;
  explicit ShmSegment(std::size_t size) {
    id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return;
    addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) addr = nullptr;
    if (addr) bytes = size;
  }
  ~ShmSegment() {
    if (addr) shmdt(addr);
    remove();
  }
  // Resetting id makes a second call harmless: shared_segment() removes early, and the destructor
  // calls this again.
  void remove() {
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    id = -1;
  }
  bool ok() const { return addr != nullptr; }
};

// Extracts one colour channel from a pixel word and scales it to 8 bits. The width is the number
// of set bits, so the mask has to be one unbroken run: 0x7e0 gives shift 5 and 6 bits.
struct ChannelMask {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit ChannelMask(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    bits = std::popcount(m);
  }
  std::uint8_t take(std::uint32_t v) const {
    if (bits == 0) return 0;
    std::uint32_t c = (v & mask) >> shift;
    if (bits == 8) return static_cast<std::uint8_t>(c);
    // Wider channels keep their top bits: 10-bit 1023 becomes 255.
    if (bits > 8) return static_cast<std::uint8_t>(c >> (bits - 8));
    const std::uint32_t max = (1u << bits) - 1;
    // Narrow channels are scaled with rounding so that full intensity reaches 255. With 5 bits,
    // max is 31: 31 gives 7920 / 31 = 255, and 16 gives 4095 / 31 = 132.
    return static_cast<std::uint8_t>((c * 255 + max / 2) / max);
  }
};

}  // namespace

// Nothing is bounds-checked: src must hold height rows of stride bytes, and dst must have room for
// width * 4 bytes in each row. The separate dst_stride lets a clipped grab land inside a wider
// picture.
void zpixmap32_to_rgba(const std::uint8_t* src, std::size_t stride, std::uint32_t width, std::uint32_t height,
                       std::uint32_t red_mask, std::uint32_t green_mask, std::uint32_t blue_mask, std::uint8_t* dst,
                       std::size_t dst_stride) {
  if (red_mask == 0xff0000 && green_mask == 0xff00 && blue_mask == 0xff) {
    // The usual TrueColor layout: words 0xXXRRGGBB become 0xFFBBGGRR (bytes R, G, B, A).
    // Four pixels at a time in vector registers; plain SSE2 does it at memory speed.
    using Words = std::uint32_t __attribute__((vector_size(16)));
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* s = src + y * stride;
      std::uint8_t* d = dst + y * dst_stride;
      std::uint32_t x = 0;
      for (; x + 4 <= width; x += 4, s += 16, d += 16) {
        Words v;
        // memcpy rather than a cast, since neither row has to be aligned to 16 bytes.
        std::memcpy(&v, s, 16);
        // Green stays put while red and blue swap ends: 0x00112233 becomes 0xff332211, stored
        // little-endian as 11 22 33 ff.
        const Words out = (v & 0xff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16) | 0xff000000u;
        std::memcpy(d, &out, 16);
      }
      // The up to three pixels left over: a width of 10 takes two vector rounds and leaves two.
      for (; x < width; ++x, s += 4, d += 4) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        d[3] = 255;
      }
    }
    return;
  }
  const ChannelMask r(red_mask), g(green_mask), b(blue_mask);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* s = src + y * stride;
    std::uint8_t* d = dst + y * dst_stride;
    for (std::uint32_t x = 0; x < width; ++x, s += 4, d += 4) {
      std::uint32_t v;
      std::memcpy(&v, s, 4);
      d[0] = r.take(v);
      d[1] = g.take(v);
      d[2] = b.take(v);
      d[3] = 255;
    }
  }
}

// One server connection with what was learned about its root window. The pixel format is read once
// when connecting; width and height are refreshed by read_screen_size().
struct ScreenGrabber::Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t bits_per_pixel = 0;
  bool msb_first = false;
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
  bool shm = false;
  bool randr = false;
  // Attached to the server as `segment_xid` while the connection lives.
  std::unique_ptr<ShmSegment> segment;
  xcb_shm_seg_t segment_xid = 0;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (c) xcb_disconnect(c);  // the server detaches the segment; ours goes with `segment`
  }
  bool broken() const { return xcb_connection_has_error(c) != 0; }
  // The screen may have been resized since we connected.
  Status read_screen_size() {
    xcb_generic_error_t* error = nullptr;
    auto g = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), &error));
    if (!g) return make_error(x_error_text("Reading the screen size", error));
    width = g->width;
    height = g->height;
    return ok();
  }
};

ScreenGrabber::ScreenGrabber(std::string display_name) : display_name_(std::move(display_name)) {}
ScreenGrabber::~ScreenGrabber() = default;

bool ScreenGrabber::used_shared_memory() const {
  std::lock_guard lock(mutex_);
  return last_shm_;
}

Result<ScreenGrabber::Connection*> ScreenGrabber::connection() {
  // The returned pointer belongs to conn_ and dies when a broken connection is replaced, so
  // callers use it only while they hold mutex_.
  if (conn_ && !conn_->broken()) return conn_.get();
  conn_.reset();
  auto conn = std::make_unique<Connection>();
  int screen_number = 0;
  conn->c = xcb_connect(display_name_.empty() ? nullptr : display_name_.c_str(), &screen_number);
  // xcb_connect reports failure through the connection's error state rather than by null. On this
  // and the later early returns conn closes itself and conn_ stays empty, so the next call tries
  // again.
  if (!conn->c || conn->broken()) return make_error("Cannot open the X display");
  const xcb_setup_t* setup = xcb_get_setup(conn->c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return make_error("The X display has no screen " + std::to_string(screen_number));
  const xcb_screen_t* screen = it.data;
  conn->root = screen->root;
  conn->width = screen->width_in_pixels;
  conn->height = screen->height_in_pixels;
  conn->depth = screen->root_depth;
  conn->msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == conn->depth) conn->bits_per_pixel = f.data->bits_per_pixel;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      // Root window images use the root visual's layout, so its masks are the ones that matter.
      if (v.data->visual_id != screen->root_visual) continue;
      conn->red_mask = v.data->red_mask;
      conn->green_mask = v.data->green_mask;
      conn->blue_mask = v.data->blue_mask;
    }
  }
  // The converter reads four bytes per pixel and needs channel masks. A red mask of 0 means that
  // the root visual was not found or describes no direct colour channels.
  if (conn->bits_per_pixel != 32 || conn->red_mask == 0)
    return make_error("Unsupported screen format: depth " + std::to_string(conn->depth) + ", " +
                      std::to_string(conn->bits_per_pixel) + " bits per pixel");

  if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn->c, &xcb_shm_id); ext && ext->present) {
    auto r = reply(xcb_shm_query_version_reply(conn->c, xcb_shm_query_version(conn->c), nullptr));
    conn->shm = r != nullptr;
  }
  if (const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn->c, &xcb_randr_id); ext && ext->present) {
    // The version query is also the negotiation: the client states that it speaks 1.5, and the
    // server answers with the version to use.
    auto r = reply(xcb_randr_query_version_reply(conn->c, xcb_randr_query_version(conn->c, 1, 5), nullptr));
    // Monitors arrived with RandR 1.5.
    conn->randr = r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
  }
  conn_ = std::move(conn);
  return conn_.get();
}

Result<std::vector<Monitor>> ScreenGrabber::monitors() {
  std::lock_guard lock(mutex_);
  auto conn = connection();
  if (!conn) return conn.error();
  Connection& x = **conn;
  std::vector<Monitor> out;
  if (x.randr) {
    xcb_generic_error_t* error = nullptr;
    auto r = reply(xcb_randr_get_monitors_reply(x.c, xcb_randr_get_monitors(x.c, x.root, 1), &error));
    if (!r) return make_error(x_error_text("Listing the monitors", error));
    // All the name requests go out before the first answer is awaited, so several monitors cost
    // about one round trip rather than one each.
    std::vector<std::pair<Monitor, xcb_get_atom_name_cookie_t>> pending;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      Monitor m;
      m.position = {it.data->x, it.data->y};
      m.size = {it.data->width, it.data->height};
      m.primary = it.data->primary != 0;
      pending.emplace_back(m, xcb_get_atom_name(x.c, it.data->name));
    }
    for (auto& [m, cookie] : pending) {
      // A failed lookup only leaves the name unset; the monitor is still listed.
      if (auto name = reply(xcb_get_atom_name_reply(x.c, cookie, nullptr)))
        m.name.assign(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
      out.push_back(std::move(m));
    }
  }
  // As in list_monitors: with none marked primary (Xvfb marks none), the first one is.
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; }))
    out.front().primary = true;
  if (out.empty()) {
    if (auto s = x.read_screen_size(); !s) return s.error();
    Monitor whole;
    whole.name = "screen";
    whole.size = {x.width, x.height};
    whole.primary = true;
    out.push_back(whole);
  }
  return out;
}

// The shared segment for a grab of `bytes`: one the size of the screen, made on first
// use and again only when the screen has grown. Null when the server cannot use it.
static ShmSegment* shared_segment(xcb_connection_t* c, std::unique_ptr<ShmSegment>& segment, xcb_shm_seg_t& xid,
                                  std::size_t bytes, std::size_t screen_bytes, bool& shm_usable) {
  // A larger segment serves smaller grabs too, as the image is written from offset 0.
  if (segment && segment->bytes >= bytes) return segment.get();
  if (segment) {
    xcb_shm_detach(c, xid);
    segment.reset();
  }
  // Sizing for the whole screen spares later, larger grabs a new segment: 1920 x 1080 takes
  // 8294400 bytes.
  auto fresh = std::make_unique<ShmSegment>(std::max(bytes, screen_bytes));
  // Failing to create the segment locally leaves shm_usable alone, so the next grab tries again.
  if (!fresh->ok()) return nullptr;
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  // The check waits for the server's verdict. That order matters: the server attaches by id, so
  // the id must not be removed before it has done so.
  xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, seg, fresh->id, 0));
  fresh->remove();  // freed once both sides have detached
  if (error) {
    // The server cannot reach our memory (a remote or sandboxed display): stop trying.
    std::free(error);
    // This is the connection's shm flag, so later grabs on it go straight to the socket.
    shm_usable = false;
    return nullptr;
  }
  xid = seg;
  segment = std::move(fresh);
  return segment.get();
}

Result<RgbaPicture> ScreenGrabber::grab(PhysicalPosition origin, PhysicalSize size, std::vector<std::uint8_t> reuse) {
  std::lock_guard lock(mutex_);
  if (size.width == 0 || size.height == 0) return make_error("The capture area is empty");
  auto conn = connection();
  if (!conn) return conn.error();
  Connection& x = **conn;

  if (auto s = x.read_screen_size(); !s) return s.error();

  // Only the part on the root window can be read; a request reaching past it fails.
  const std::int64_t x0 = std::max<std::int64_t>(origin.x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(origin.y, 0);
  // The sum is formed in 64 bits because origin plus size may exceed 32. With origin.x -100 and
  // width 300 on a 1920-pixel screen, x0 is 0 and x1 is 200.
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{origin.x} + size.width, x.width);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{origin.y} + size.height, x.height);
  if (x1 <= x0 || y1 <= y0) return make_error("The capture area lies outside the screen");
  // Fits 16 bits, since both ends lie between 0 and the screen's own 16-bit size.
  const auto cw = static_cast<std::uint16_t>(x1 - x0);
  const auto ch = static_cast<std::uint16_t>(y1 - y0);
  // X pads scanlines to at most 32 bits, so rows of 32-bit pixels follow each other without gaps.
  const std::size_t stride = std::size_t{cw} * 4;

  RgbaPicture picture;
  picture.width = size.width;
  picture.height = size.height;
  const std::size_t out_stride = std::size_t{size.width} * 4;
  const bool clipped = cw != size.width || ch != size.height;
  // Every byte is written below (or by the fill), so a reused buffer is not cleared.
  picture.rgba = std::move(reuse);
  picture.rgba.resize(out_stride * size.height);
  if (clipped)
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) std::memcpy(&picture.rgba[i], "\0\0\0\xff", 4);
  // First visible pixel within the picture: with origin.x -100 and x0 0 it lies 400 bytes into the
  // row.
  std::uint8_t* dst = picture.rgba.data() + (y0 - origin.y) * out_stride + (x0 - origin.x) * 4;

  // On a big-endian server red 0xff0000 becomes 0xff00, which also steers the conversion away from
  // its fast path and onto the mask path.
  std::uint32_t red = x.red_mask, green = x.green_mask, blue = x.blue_mask;
  if (x.msb_first) {
    // Words arrive big-endian; swapping the masks reads them in place.
    red = __builtin_bswap32(red);
    green = __builtin_bswap32(green);
    blue = __builtin_bswap32(blue);
  }

  if (x.shm) {
    const std::size_t screen_bytes = std::size_t{x.width} * x.height * 4;
    // Null means no usable segment; the grab then carries on with the socket request below.
    if (ShmSegment* segment = shared_segment(x.c, x.segment, x.segment_xid, stride * ch, screen_bytes, x.shm)) {
      xcb_generic_error_t* error = nullptr;
      auto r = reply(xcb_shm_get_image_reply(
          x.c,
          xcb_shm_get_image(x.c, x.root, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), cw, ch, ~0u,
                            XCB_IMAGE_FORMAT_Z_PIXMAP, x.segment_xid, 0),
          &error));
      if (r) {
        zpixmap32_to_rgba(static_cast<const std::uint8_t*>(segment->addr), stride, cw, ch, red, green, blue, dst,
                          out_stride);
        last_shm_ = true;
        return picture;
      }
      // A refused shared-memory request does not fail the grab or clear the shm flag: this grab
      // falls back to the socket, and the next one tries shared memory again.
      std::free(error);
    }
  }

  xcb_generic_error_t* error = nullptr;
  auto r =
      reply(xcb_get_image_reply(x.c,
                                xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, static_cast<std::int16_t>(x0),
                                              static_cast<std::int16_t>(y0), cw, ch, ~0u),
                                &error));
  if (!r) return make_error(x_error_text("Reading the screen", error));
  // The converter trusts its sizes, so a reply shorter than the rows it would read has to be
  // turned away first.
  if (static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < stride * ch)
    return make_error("Reading the screen failed: short image");
  zpixmap32_to_rgba(xcb_get_image_data(r.get()), stride, cw, ch, red, green, blue, dst, out_stride);
  // Set only on success, so a failed grab leaves the answer of used_shared_memory() as it was.
  last_shm_ = false;
  return picture;
}

}  // namespace halvora::shell::x11
