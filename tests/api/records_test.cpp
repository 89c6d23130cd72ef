/*
 * Feeds literal JSON to the readers of service responses and compares what they accept, refuse and
 * write back. Records may arrive as objects or as arrays in member order. Members the readers know
 * are checked strictly for type, presence, repetition and Unicode text, while unknown ones are
 * skipped as long as they are valid JSON. The writer tests parse first and then serialise, so they
 * also show that output order does not depend on input order.
 */
#include <gtest/gtest.h>

#include "api/records.hpp"

namespace halvora::api {
namespace {

// A complete record with every required member. It serves both as an element of a models list and
// as a stored model text of its own.
const std::string model_json =
    R"({"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":"text","isAvailable":true})";

// The array form needs exactly seven elements, in the order provider, name, id, model,
// description, modality, isAvailable; six or eight are refused. Values are not converted: neither
// 1 nor "true" stands for a boolean. White space may follow the document, but a byte order mark
// before it or a second value after it is refused.
TEST(ModelsReader, AcceptsAndRefuses) {
  struct Case {
    // A std::string rather than a C string, so that a body can contain a NUL. Those rows give the
    // length explicitly: 13 bytes of JSON, the NUL and "junk" make 18.
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"models":[]})", true},
      {R"({"models":[)" + model_json + R"(],"next":1})", true},
      {R"({"models":[{"extra":{"deep":[1,{"x":null}]},"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":"t","isAvailable":false}]})",
       true},
      {R"({"models":[["p","n","i","m","d","t",true]]})", true},
      {R"([[["p","n","i","m","d","t",true]]])", true},
      {"{\"models\":[]}\n", true},
      {"\xEF\xBB\xBF{\"models\":[]}", false},
      {R"({"models":[]} {})", false},
      {R"({"models":[["p","n","i","m","d","t"]]})", false},
      {R"({"models":[["p","n","i","m","d","t",true,1]]})", false},
      {R"({"models":null})", false},
      {R"({})", false},
      {R"("models")", false},
      {"", false},
      {"  ", false},
      {R"({"models":[{"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":["t"],"isAvailable":true}]})",
       false},
      {R"({"models":[{"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":"t","isAvailable":"true"}]})",
       false},
      {R"({"models":[{"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":"t","isAvailable":1}]})",
       false},
      {R"({"models":[{"provider":"p","name":"n","id":"i","model":"m","description":null,"modality":"t","isAvailable":true}]})",
       false},
      {R"({"models":[{"provider":"p","name":"n","id":"i","model":"m","description":"d","modality":"t","is_available":true}]})",
       false},
      {R"({"models":[{"provider":"p","name":"\ud800","id":"i","model":"m","description":"d","modality":"t","isAvailable":true}]})",
       false},
      {"{\"models\":[{\"provider\":\"p\xff\",\"name\":\"n\",\"id\":\"i\",\"model\":\"m\",\"description\":\"d\","
       "\"modality\":\"t\",\"isAvailable\":true}]}",
       false},
      {R"({"models":[],})", false},
      // The JSON library stops at a NUL byte: what follows one still trails the value.
      {std::string("{\"models\":[]}\0junk", 18), false},
      {std::string("{\"models\":[]}\0", 14), false},
      {std::string("{\"models\":[]} \0\xff", 16), false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(parse_models_response(c.body)), c.ok) << c.body;
}

// Only the strings a reader takes in (member names of its records, values of its members)
// must be Unicode text; what it skips may hold anything that is still JSON.
TEST(Readers, CheckTheTextTheyTakeInAndSkipTheRest) {
  // Builds a body whose single model has every member except name, so the spliced text has to
  // supply a valid name whenever the case should pass. Any extra member next to it tests what is
  // skipped inside a record.
  auto model_with = [](const std::string& member) {
    return R"({"models":[{"provider":"p",)" + member +
           R"(,"id":"i","model":"m","description":"d","modality":"t","isAvailable":true}]})";
  };
  // Left without its closing brace on purpose: each case appends the remaining members, including
  // the required url, and closes the object itself.
  const std::string config_head = R"({"user_token":"t","model":"m","body":"")";
  // Names count as text taken in even when the member is unknown, because the reader must compare
  // them with the ones it knows. So a lone surrogate is accepted in the value of "note" but
  // refused in a member name. Nested names inside a skipped value are not checked this way.
  struct Case {
    std::string body;
    bool ok;
  } models[] = {
      {R"({"models":[],"x":"\ud800"})", true},
      {"{\"models\":[],\"x\":\"\xff\"}", true},
      {"{\"x\":{\"\\udc00\":[\"\xc3\", \"\\ud800\\ud800\", {\"\xed\xa0\x80\":null}]},\"models\":[]}", true},
      {model_with(R"("name":"n","note":"\udfff")"), true},
      {model_with(R"("name":"\ud83d\ude00")"), true},
      {model_with(R"("name":"a\ud800\ud83d\ude00")"), false},
      {model_with("\"name\":\"\xf0\x9f\x98\""), false},
      {model_with(R"("name":"n","\ud800":1)"), false},
      {model_with("\"name\":\"n\",\"note\xfe\":1"), false},
      {R"({"models":[],"\ud800":1})", false},
      {"{\"models\":[],\"\xff\":1}", false},
      // Still JSON: a skipped string with a control character, or bytes outside strings, fail.
      {"{\"models\":[],\"x\":\"\xff\x01\"}", false},
      {"{\"models\":[],\xff\"x\":1}", false},
      {"{\"models\":[],\"x\":\"\xff\"", false},
      {"{\"models\":[]}\xff", false},
  };
  for (const auto& c : models) EXPECT_EQ(static_cast<bool>(parse_models_response(c.body)), c.ok) << c.body;

  // The two escapes form one surrogate pair, which must be joined into U+1F600 and stored as a
  // single four-byte UTF-8 sequence, not as two three-byte halves.
  auto emoji = parse_models_response(model_with(R"("name":"\ud83d\ude00")"));
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->models[0].name, "\xF0\x9F\x98\x80");

  // The same rule one level deeper: "extra" and the rule's "y" are skipped, but url is read and so
  // is fallback_url. Being optional does not exempt a member from the text check when it is
  // present.
  const Case configs[] = {
      {config_head +
           ",\"url\":\"u\",\"extra\":\"\xff\",\"errors\":[{\"includes\":\"x\",\"error\":\"e\",\"y\":\"\\ud800\"}]}",
       true},
      {config_head + ",\"url\":\"u\xff\"}", false},
      {config_head + R"(,"url":"u","user_audio":{"url":"u","model":"m","user_token":"t","fallback_url":"\udc00"}})",
       false},
  };
  for (const auto& c : configs) EXPECT_EQ(static_cast<bool>(parse_api_config_response(c.body)), c.ok) << c.body;
}

// total must be written as an integer and fit 32 signed bits: 2147483647 passes and 2147483648
// does not. 3.0 and 1e2 are refused although their values are whole. last_updated may be missing
// from the object form and is not parsed as a date, but the array form needs its place filled, if
// only with null.
TEST(PromptsReader, TotalRangeAndOptionalDate) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"prompts":[],"total":-1})", true},
      {R"({"prompts":[],"total":2147483647,"last_updated":null})", true},
      {R"({"prompts":[{"title":"t","prompt":"p","modelId":"i","modelName":"n"}],"total":1,"last_updated":"yesterday"})",
       true},
      {R"([[],0,null])", true},
      {R"([[],0])", false},
      {R"({"prompts":[],"total":3.0})", false},
      {R"({"prompts":[],"total":1e2})", false},
      {R"({"prompts":[],"total":"3"})", false},
      {R"({"prompts":[],"total":2147483648})", false},
      {R"({"prompts":[],"total":-2147483649})", false},
      {R"({"prompts":[{"title":"t","prompt":"p","modelId":"i"}],"total":1})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(parse_prompts_response(c.body)), c.ok) << c.body;
}

// Members are written in a fixed order whatever order they were read in. Non-ASCII text is written
// as it is, while quotes, backslashes and control characters are escaped.
TEST(Writers, MemberOrderAndEscaping) {
  auto models = parse_models_response(
      R"({"models":[{"isAvailable":true,"modality":"text","description":"日本語 🎉","model":"m","id":"i","name":"n","provider":"p"}]})");
  ASSERT_TRUE(models);
  EXPECT_EQ(
      json_text(serialize_model_list(models->models)),
      R"([{"provider":"p","name":"n","id":"i","model":"m","description":"日本語 🎉","modality":"text","isAvailable":true}])");
  // An empty list is written as an array, not as null.
  EXPECT_EQ(json_text(serialize_model_list({})), "[]");

  auto prompts =
      parse_prompts_response(R"({"total":-1,"prompts":[{"modelName":"n","modelId":"i","prompt":"p","title":"t"}]})");
  ASSERT_TRUE(prompts);
  // The input has no last_updated, yet the output names it with null, so a consumer finds the
  // member in either case. The total of -1 passes through unchanged.
  EXPECT_EQ(json_text(serialize_prompts_response(*prompts)),
            R"({"prompts":[{"title":"t","prompt":"p","modelId":"i","modelName":"n"}],"total":-1,"last_updated":null})");

  auto system = parse_system_prompt_response(R"({"system_prompt":"line1\n\"q\"\\ \u0001\b\f\t\r","prompt_name":"N"})");
  ASSERT_TRUE(system);
  EXPECT_EQ(json_text(serialize_system_prompt_response(*system)),
            R"({"prompt_name":"N","system_prompt":"line1\n\"q\"\\ \u0001\b\f\t\r"})");
}

// body is a string that may itself contain JSON; an object, a null or a missing body is refused.
// user_audio and errors may be absent or null, but once present their own required members are
// enforced, down to the value of each header. The array form runs url, user_token, model, body,
// user_audio, errors.
TEST(ConfigReader, MemberRules) {
  // Holds only the required audio members plus an unknown one, so the fallback members stay unset
  // when it is parsed.
  const std::string audio = R"("user_audio":{"url":"u","model":"m","user_token":"t","extra":[1]})";
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"url":"u","user_token":"t","model":"m","body":""})", true},
      {R"({"url":"u","user_token":"t","model":"m","body":"{}","other":{"a":1},)" + audio +
           R"(,"errors":[{"includes":"429","error":"busy","x":0}]})",
       true},
      {R"({"url":"u","user_token":"t","model":"m","body":"","user_audio":null,"errors":null})", true},
      {R"({"url":"u","user_token":"t","model":"m","body":"","user_audio":{"url":"u","model":"m","user_token":"t","fallback_url":null,"fallback_model":"f","fallback_user_token":null,"headers":[{"key":"k","value":"v"}]}})",
       true},
      {R"(["u","t","m","",null,[]])", true},
      {R"({"url":"u","user_token":"t","model":"m","body":{"stream":false}})", false},
      {R"({"url":"u","user_token":"t","model":"m","body":null})", false},
      {R"({"url":"u","user_token":"t","model":"m"})", false},
      {R"({"url":"u","user_token":"t","model":"m","body":"","user_audio":{"url":"u","user_token":"t"}})", false},
      {R"({"url":"u","user_token":"t","model":"m","body":"","errors":[{"includes":"x"}]})", false},
      {R"({"url":"u","user_token":"t","model":"m","body":"","user_audio":{"url":"u","model":"m","user_token":"t","headers":[{"key":"k"}]}})",
       false},
      {R"({"url":"u","user_token":"t","model":"m","body":""} x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<bool>(parse_api_config_response(c.body)), c.ok) << c.body;

  auto full = parse_api_config_response(R"({"url":"u","user_token":"t","model":"m","body":"b",)" + audio +
                                        R"(,"errors":[{"includes":"429","error":"busy"}]})");
  ASSERT_TRUE(full);
  // An optional section has to be tested before it is dereferenced. Inside it, a fallback_url that
  // was not sent reads as no value rather than as an empty string.
  ASSERT_TRUE(full->user_audio);
  EXPECT_EQ(full->user_audio->model, "m");
  EXPECT_FALSE(full->user_audio->fallback_url);
  ASSERT_TRUE(full->errors);
  EXPECT_EQ(full->errors->at(0).error, "busy");
}

// A known member given twice fails the whole document, even when both values are equal as in the
// first two bodies. Otherwise the result would depend on which of the two was kept.
TEST(StrictReading, RepeatedKnownMemberRefused) {
  EXPECT_FALSE(parse_models_response(
      R"({"models":[{"provider":"p","name":"n","name":"n","id":"i","model":"m","description":"d","modality":"t","isAvailable":true}]})"));
  EXPECT_FALSE(parse_api_config_response(R"({"url":"u","url":"u","user_token":"t","model":"m","body":""})"));
  EXPECT_FALSE(parse_api_config_response(
      R"({"url":"u","user_token":"t","model":"m","body":"","errors":[{"includes":"a","error":"b","error":"c"}]})"));
}

// Repetition matters only for members that are read. Unknown names repeat here at the top level,
// in user_audio and in an error rule, and url still comes out as "u".
TEST(StrictReading, RepeatedOtherMembersAccepted) {
  auto config = parse_api_config_response(
      R"({"x":1,"url":"u","x":2,"user_token":"t","model":"m","body":"",)"
      R"("user_audio":{"url":"u","model":"m","user_token":"t","note":"a","note":"b"},"errors":[{"includes":"a","error":"b","n":0,"n":1}]})");
  ASSERT_TRUE(config) << config.message();
  EXPECT_EQ(config->url, "u");
  EXPECT_TRUE(parse_models_response(R"({"next":1,"models":[],"next":2})"));
}

// Model text is a bare record without the surrounding "models" member, in object or array form.
// The array again needs all seven elements, and null is not a model.
TEST(ModelText, StoredFormsAccepted) {
  EXPECT_TRUE(parse_model_text(model_json));
  EXPECT_TRUE(parse_model_text(R"(["p","n","i","m","d","t",false])"));
  EXPECT_FALSE(parse_model_text(R"(["p","n","i","m","d","t"])"));
  EXPECT_FALSE(parse_model_text("null"));
}

}  // namespace
}  // namespace halvora::api
