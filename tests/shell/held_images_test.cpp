// The pictures kept for the pages: ids, the bound, and the bytes put into a request body.
#include <gtest/gtest.h>

#include <set>

#include "shell/base64.hpp"
#include "shell/held_images.hpp"

namespace halvora::shell {
namespace {

const std::string kId(32, 'a');

TEST(HeldImages, OnlyExactPathsAndReferencesNameAnId) {
  struct Row {
    std::string text;
    bool is_url;
    bool is_reference;
    bool preview = false;
  };
  const Row rows[] = {
      {"/held/" + kId + ".png", true, false},
      {"/held/" + kId + ".preview.png", true, false, true},
      {"/held/" + kId + ".preview", false, false},
      {"/held/" + kId + ".other.png", false, false},
      {"held-image:" + kId, false, true},
      {"/held/" + kId.substr(1) + ".png", false, false},          // too short
      {"/held/" + kId + "0.png", false, false},                    // too long
      {"/held/" + std::string(32, 'A') + ".png", false, false},  // upper case is not an id
      {"/held/../" + kId + ".png", false, false},
      {"/held/" + kId + ".png?x", false, false},
      {"/held/" + kId, false, false},
      {"/capture/" + kId + ".png", false, false},
      {"held-image:" + kId + " ", false, false},
      {" held-image:" + kId, false, false},
      {"held-image:" + std::string(31, 'a') + "g", false, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(HeldImages::id_of_url(r.text).has_value(), r.is_url) << r.text;
    EXPECT_EQ(HeldImages::id_of_reference(r.text).has_value(), r.is_reference) << r.text;
    if (r.is_url) EXPECT_EQ(HeldImages::id_of_url(r.text)->id, kId);
    if (r.is_url) EXPECT_EQ(HeldImages::id_of_url(r.text)->preview, r.preview) << r.text;
    if (r.is_reference) EXPECT_EQ(*HeldImages::id_of_reference(r.text), kId);
  }
}

TEST(HeldImages, KeepsTheNewestUpToItsBoundAndLetsGoOnRelease) {
  HeldImages held;
  std::vector<std::string> ids;
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < HeldImages::capacity + 2; ++i) {
    ids.push_back(held.put("png " + std::to_string(i)));
    EXPECT_TRUE(HeldImages::is_id(ids.back())) << ids.back();
    distinct.insert(ids.back());
  }
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(held.size(), HeldImages::capacity);
  EXPECT_EQ(held.find(ids[0]), nullptr);
  EXPECT_EQ(held.find(ids[1]), nullptr);
  ASSERT_NE(held.find(ids[2]), nullptr);
  EXPECT_EQ(*held.find(ids.back()), "png " + std::to_string(ids.size() - 1));
  // Without a preview of its own, a picture is its own preview.
  EXPECT_EQ(held.find_preview(ids[2]), held.find(ids[2]));
  const std::string with = held.put("big", "small");
  EXPECT_EQ(*held.find(with), "big");
  EXPECT_EQ(*held.find_preview(with), "small");
  held.release(with);
  held.release(ids[2]);
  held.release(ids[2]);  // twice is no error
  held.release("not an id");
  EXPECT_EQ(held.find(ids[2]), nullptr);
  EXPECT_EQ(held.size(), HeldImages::capacity - 1);
}

TEST(HeldImages, BodyGetsTheNamedPicturesBase64AtEachReference) {
  HeldImages held;
  const std::string png("\x89PNG\r\n\x1a\n\x00\xff", 10);
  const std::string a = held.put(png), b = held.put("other");
  const std::string ra = "held-image:" + a, rb = "held-image:" + b;
  const std::string body = R"({"i":[")" + ra + R"(","data:image/png;base64,)" + ra + R"("],"t":")" + rb + R"("})";
  auto filled = put_held_images(held, body, {a});
  ASSERT_TRUE(filled) << filled.message();
  // Only the named one is put in; the other reference stays as the page wrote it.
  EXPECT_EQ(*filled, R"({"i":[")" + base64_encode(png) + R"(","data:image/png;base64,)" + base64_encode(png) +
                         R"("],"t":")" + rb + R"("})");
  // A named picture that is not in the body costs nothing and is no error; a gone one in it is.
  EXPECT_EQ(*put_held_images(held, "plain", {a, std::string(32, '0')}), "plain");
  held.release(a);
  auto gone = put_held_images(held, body, {a});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.message(), "Screenshot not found: " + a);
}

}  // namespace
}  // namespace halvora::shell
