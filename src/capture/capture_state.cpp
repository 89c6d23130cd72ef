#include "capture/capture_state.hpp"

namespace halvora::capture {

Result<SelectionCoords> decode_json(const Json& value, std::type_identity<SelectionCoords>) {
  shell::RecordReader r(value, "SelectionCoords", 4);
  if (!r) return r.error();
  SelectionCoords c;
  auto x = r.field<std::uint32_t>("x");
  if (!x) return x.error();
  auto y = r.field<std::uint32_t>("y");
  if (!y) return y.error();
  auto w = r.field<std::uint32_t>("width");
  if (!w) return w.error();
  auto h = r.field<std::uint32_t>("height");
  if (!h) return h.error();
  c.x = *x;
  c.y = *y;
  c.width = *w;
  c.height = *h;
  return c;
}

}  // namespace halvora::capture
