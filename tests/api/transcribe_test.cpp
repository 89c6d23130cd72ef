/*
 * Checks three steps of speech transcription: decoding the recording, labelling its bytes with a
 * file name and content type, and turning the speech service's reply into a transcript or a
 * failure text. The decoder and the reply reader are checked by tables of inputs with the wanted
 * outcome. The reply tables go through one shared routine that carries on after a mismatch, while
 * the decoder's table has a loop of its own. No state passes between the tests.
 */
#include <gtest/gtest.h>

#include <span>

#include "api/transcribe.hpp"

namespace halvora::api {
namespace {

// Blanks around the whole input are trimmed first, then everything up to the first comma is
// dropped, and the rest must be strict base64. So "data:, TWFu" fails on symbol 32 at offset 0:
// the blank lies inside the input, and offsets count from after the comma. In "a,TW,u" the second
// comma is data and fails at offset 2.
TEST(Base64, DecodesAndNamesFaults) {
  // A row without bytes expects failure with the given error; on success rows error is null and is
  // not read. Symbols are checked before length: "TWFuT" fails for its length of 5, but "TWFu!",
  // just as long, fails on symbol 33 at offset 4. "TQ==" decodes and "TR==" does not because R is
  // 17, binary 010001, and its low four bits, left over after the one byte, must be zero.
  struct Case {
    const char* in;
    std::optional<std::string> bytes;
    const char* error;
  } cases[] = {
      {"", std::string(), nullptr},
      {"TWFu", std::string("Man"), nullptr},
      {"TWE=", std::string("Ma"), nullptr},
      {"TQ==", std::string("M"), nullptr},
      {"data:audio/wav;base64,TWFu", std::string("Man"), nullptr},
      {"  \nTWFu\t ", std::string("Man"), nullptr},
      {"x,", std::string(), nullptr},
      {"data:, TWFu", std::nullopt, "Failed to decode audio data: Invalid symbol 32, offset 0."},
      {"a,TW,u", std::nullopt, "Failed to decode audio data: Invalid symbol 44, offset 2."},
      {"TWE", std::nullopt, "Failed to decode audio data: Invalid padding"},
      {"TQ", std::nullopt, "Failed to decode audio data: Invalid padding"},
      {"TWFuT", std::nullopt, "Failed to decode audio data: Invalid input length: 5"},
      {"TW\nFu", std::nullopt, "Failed to decode audio data: Invalid symbol 10, offset 2."},
      {"TWFu!", std::nullopt, "Failed to decode audio data: Invalid symbol 33, offset 4."},
      {"TR==", std::nullopt, "Failed to decode audio data: Invalid last symbol 82, offset 1."},
      {"T===", std::nullopt, "Failed to decode audio data: Invalid symbol 61, offset 1."},
      {"TQ=a", std::nullopt, "Failed to decode audio data: Invalid symbol 61, offset 2."},
      {"TQ==TWFu", std::nullopt, "Failed to decode audio data: Invalid symbol 61, offset 2."},
  };
  for (const auto& c : cases) {
    auto r = decode_data_url_base64(c.in);
    if (c.bytes) {
      ASSERT_TRUE(r) << c.in << ": " << r.message();
      EXPECT_EQ(*r, *c.bytes) << c.in;
    } else {
      ASSERT_FALSE(r) << c.in;
      EXPECT_EQ(r.message(), c.error) << c.in;
    }
  }
}

// One reading of an answer body: the transcript wanted, or none and the attempt's failure text.
struct Case {
  const char* name;
  // A std::string, not a C string, because some rows hold a NUL byte in the middle and state their
  // length to keep what follows it.
  std::string text;
  std::string content_type;
  // No value means the reading must fail. An empty string is different: it is a transcript, as for
  // {"text":"","result":"R"}, whose empty text wins over its result.
  std::optional<std::string> want;
  std::string error;
};

void expect_reads(std::span<const Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_transcription_text(c.text, c.content_type);
    // The two mismatched outcomes are handled first, so in the last branch the result and the
    // expectation agree and the one of *r and message() that is read is valid. Failures are added,
    // not asserted, so the rows after a bad one still run.
    if (c.want && !r) {
      ADD_FAILURE() << "failed: " << r.message();
    } else if (!c.want && r) {
      ADD_FAILURE() << "read as " << *r;
    } else {
      EXPECT_EQ(c.want ? *r : r.message(), c.want ? *c.want : c.error);
    }
  }
}

// The content type decides first: text is the transcript as received, whatever it begins with;
// a page fails; a JSON type must be one JSON value. Untyped (or generically typed), text is the
// transcript, JSON gives its members, and a body begun as JSON or markup that is no JSON value
// fails. An error answer never becomes words.
TEST(TranscriptionText, ReadsTextAndJsonAnswersAndFailsPagesAndErrors) {
  const std::string empty = "Transcription response was empty";
  const std::string unreadable(transcription_unreadable_text);
  const std::string html(transcription_html_text);
  // An error member counts only when no transcript string is found:
  // {"error":"partial","text":"kept"} reads as kept, while {"error":"bad","text":5} fails with bad
  // after this prefix. The message is the error's message member, the error itself if it is a
  // string, or else its JSON; a null error is no error.
  const std::string error(transcription_error_prefix);
  const std::string plain = "text/plain; charset=utf-8";
  const std::string page = "Text/HTML; charset=utf-8";
  const std::string json = "application/json";
  // Tells the reader no more than a missing type does, so the body decides: "[Music] hello" is a
  // transcript as text/plain but here counts as broken JSON.
  const std::string generic = "application/octet-stream";
  // Of an object's members, text and transcription go before result, and one that is not a string
  // is passed over: {"text":5,"result":"R"} gives R. With none of them the whole object is the
  // transcript, written out again with its names sorted. A lone surrogate does no harm in a member
  // that is not taken; in text it makes the reader move on to result, and with nothing left to
  // take the answer is unreadable.
  const Case cases[] = {
      {"plain text with blanks around it", "  plain words \n", plain, "  plain words \n", ""},
      {"text that starts with a quote", "\"Fine,\" she said", "", "\"Fine,\" she said", ""},
      {"text with a NUL byte", std::string("one\0two", 7), "", std::string("one\0two", 7), ""},
      {"HTML page with its content type", "Service unavailable", page, std::nullopt, html},
      {"HTML page without its content type", " \n<!DOCTYPE html><html><body>Bad gateway</body></html>", "",
       std::nullopt, html},
      {"markup labelled as text", "<html><body>Maintenance</body></html>", plain, "<html><body>Maintenance</body></html>",
       ""},
      {"a sound tag as text", "[Music] hello", plain, "[Music] hello", ""},
      {"a blank-audio tag as text", "[BLANK_AUDIO]", "text/plain", "[BLANK_AUDIO]", ""},
      {"a timed line as subtitles", "[00:00.000 --> 00:02.000] hello\n", "text/vtt", "[00:00.000 --> 00:02.000] hello\n", ""},
      {"a timed line as SubRip", "[00:00.000 --> 00:02.000] hello", "application/x-subrip",
       "[00:00.000 --> 00:02.000] hello", ""},
      {"an aside as text", "<laughs> hi", "TEXT/PLAIN", "<laughs> hi", ""},
      {"a brace as text", "{laughs} hi", plain, "{laughs} hi", ""},
      {"a word that a subtitle file begins with", "WEBVTT is the format", plain, "WEBVTT is the format", ""},
      {"a timing line in a sentence", "It ran 00:01.000 --> 00:02.000 then", plain, "It ran 00:01.000 --> 00:02.000 then",
       ""},
      {"a sound tag untyped", "[Music] hello", "", std::nullopt, unreadable},
      {"a sound tag, generic type", "[Music] hello", generic, std::nullopt, unreadable},
      {"an aside, generic type", "<laughs> hi", generic, std::nullopt, html},
      {"plain words, generic type", "hello there", generic, "hello there", ""},
      {"a sound tag typed as JSON", "[Music] hello", json, std::nullopt, unreadable},
      {"plain words typed as JSON", "hello there", json, std::nullopt, unreadable},
      {"a cut-off problem answer", R"({"title":"x)", "application/problem+json", std::nullopt, unreadable},
      {"JSON typed as JSON with parameters", R"({"text":"hi"})", "Application/JSON; charset=utf-8", "hi", ""},
      {"an XHTML page", R"({"text":"hi"})", "application/xhtml+xml", std::nullopt, html},
      {"truncated JSON", R"({"text":"Your price is too)", "application/json", std::nullopt, unreadable},
      {"truncated list", R"(  [{"text":"a"})", "", std::nullopt, unreadable},
      {"two values", R"({"text":"a"} {"text":"b"})", "", std::nullopt, unreadable},
      {"a value then a NUL byte", std::string("{\"text\":\"a\"}\0xyz", 16), "", std::nullopt, unreadable},
      {"an error object", R"({"error":{"message":"quota exceeded","type":"insufficient_quota"}})", "application/json",
       std::nullopt, error + "quota exceeded"},
      {"an error text", R"({"error":"quota exceeded"})", "", std::nullopt, error + "quota exceeded"},
      {"an error without a message", R"({"error":{"code":429}})", "", std::nullopt, error + R"({"code":429})"},
      {"an error beside a text", R"({"error":"partial","text":"kept"})", "", "kept", ""},
      {"an error beside a text that is no string", R"({"error":"bad","text":5})", "", std::nullopt, error + "bad"},
      {"a null error", R"({"error":null,"language":"en"})", "", R"({"error":null,"language":"en"})", ""},
      {"JSON with an HTML content type", R"({"text":"hi"})", page, std::nullopt, html},
      {"a JSON string", R"("quoted")", "", "\"quoted\"", ""},
      {"a lone number", " 42 ", "", "42", ""},
      {"an object with text", R"({"text":"Your price is too high"})", "", "Your price is too high", ""},
      {"text that is a number", R"({"text":5,"result":"R"})", "", "R", ""},
      {"empty text", R"({"text":"","result":"R"})", "", "", ""},
      {"transcription before result", R"({"transcription":"T","result":"R"})", "", "T", ""},
      {"none of the members", R"({"segments":[1], "language":"en"})", "", R"({"language":"en","segments":[1]})", ""},
      {"blanks around the object", " \n{\"text\":\"hi\"}\n", "", "hi", ""},
      {"a byte-order mark", "\xEF\xBB\xBF{\"text\":\"hi\"}", "", "hi", ""},
      {"a byte-order mark before a cut-off object", "\xEF\xBB\xBF {\"text\":", "", std::nullopt, unreadable},
      {"lone surrogate in an unread member", R"({"text":"Your price is too high","x":"\ud800"})", "",
       "Your price is too high", ""},
      {"lone surrogate in a member name", R"({"\udc00":1,"text":"kept"})", "", "kept", ""},
      {"bytes that are not UTF-8 elsewhere", "{\"text\":\"ok\",\"x\":\"\xff\"}", "", "ok", ""},
      {"lone surrogate in text, result kept", R"({"text":"\ud800","result":"R"})", "", "R", ""},
      {"lone surrogate in text alone", R"({"text":"\ud800"})", "", std::nullopt, unreadable},
      {"lone surrogate with no member taken", R"({"segments":["\ud800"]})", "", std::nullopt, unreadable},
      {"only blanks", " \n\t", plain, std::nullopt, empty},
      {"nothing", "", "", std::nullopt, empty},
  };
  expect_reads(cases);
}

// Text typed as text that is one JSON object is read as JSON is (its transcript, or its error);
// any other text stays as sent. A problem document is an error, its detail or title the message.
TEST(TranscriptionText, ReadsAJsonObjectTypedAsTextAndProblemDocumentsAsJson) {
  const std::string error(transcription_error_prefix);
  // Under this type a body is read as JSON only if it is a single object. Two objects in a row,
  // unreadable when untyped, stay as sent here, and so do a list and the number 42.
  const std::string plain = "text/plain; charset=utf-8";
  // The message is taken from detail, then title, then the whole object, but a transcript still
  // comes first: {"text":"hi","title":"partial"} reads as hi.
  const std::string problem = "application/problem+json";
  const Case cases[] = {
      {"an object with text", R"({"text":"hello"})", plain, "hello", ""},
      {"an object with text and blanks", " \n{\"transcription\":\"T\"}\n", "text/plain", "T", ""},
      {"an error object", R"({"error":{"message":"quota exceeded"}})", plain, std::nullopt, error + "quota exceeded"},
      {"an error text", R"({"error":"quota exceeded"})", "TEXT/PLAIN", std::nullopt, error + "quota exceeded"},
      {"an object with none of the members", R"({"segments":[1],"language":"en"})", plain,
       R"({"language":"en","segments":[1]})", ""},
      {"a sound tag", "[Music] hello", plain, "[Music] hello", ""},
      {"a list", R"([{"text":"a"}])", plain, R"([{"text":"a"}])", ""},
      {"a lone number", "42", plain, "42", ""},
      {"a JSON string", R"("quoted")", plain, "\"quoted\"", ""},
      {"two objects", R"({"text":"a"} {"text":"b"})", plain, R"({"text":"a"} {"text":"b"})", ""},
      {"braces around words", "{laughs} hi", plain, "{laughs} hi", ""},
      {"a problem with its detail", R"({"type":"about:blank","title":"Too Many Requests","status":429,"detail":"Quota exceeded"})",
       problem, std::nullopt, error + "Quota exceeded"},
      {"a problem with its title", R"({"title":"Too Many Requests","status":429})", problem, std::nullopt,
       error + "Too Many Requests"},
      {"a problem with neither", R"({"status":503})", problem, std::nullopt, error + R"({"status":503})"},
      {"a problem with a transcript", R"({"text":"hi","title":"partial"})", problem, "hi", ""},
  };
  expect_reads(cases);
}

// A subtitle reply gives its cues' words in order: no header, notes, numbers, timings or styling.
TEST(TranscriptionText, ReadsTheCueTextOfSubtitles) {
  // Holds a header with words after it, a note, a style block, a named cue, cue settings, tags,
  // entities and times with and without hours. Of all this the wanted text keeps the three lines
  // of cue words, joined by single blanks, with the tags gone and the entities decoded, so the
  // escaped "wait" comes out in angle brackets.
  const std::string vtt_file =
      "WEBVTT - made by the service\nKind: captions\n\nNOTE a note\nacross lines\n\nSTYLE\n::cue { color: red }\n\n"
      "intro\n00:00.000 --> 00:01.500 align:start\n<v Ana>Your price</v>\n<i>is too</i> high\n\n"
      "00:00:01.500 --> 00:00:03.000\nCan we &amp; should we &lt;wait&gt;?\n";
  const std::string srt_file = "1\r\n00:00:00,000 --> 00:00:01,500\r\nHello there\r\n\r\n2\r\n00:00:01,500 --> 00:00:03,000\r\n"
                               "<i>Hi</i> again\r\n\r\n";
  // A subtitle file with a header but no cues has no words, and fails as empty instead of giving
  // the header as the transcript.
  const std::string empty = "Transcription response was empty";
  // The whole body has to be made of cues to be read as subtitles: words after the last cue, or a
  // name above a cue without the WebVTT header, leave it as sent. Untyped, a body begun as JSON
  // stays broken JSON even with a timing line in it. Styling tags such as the italic one are
  // removed, but "laughs" in angle brackets is kept as words.
  const Case cases[] = {
      {"a WebVTT file", vtt_file, "text/vtt; charset=utf-8", "Your price is too high Can we & should we <wait>?", ""},
      {"a WebVTT file typed as text", vtt_file, "text/plain", "Your price is too high Can we & should we <wait>?", ""},
      {"a WebVTT cue right under the header", "WEBVTT\n00:01.000 --> 00:02.000\nhello", "text/vtt", "hello", ""},
      {"a WebVTT file without cues", "WEBVTT\n\n", "text/vtt", std::nullopt, empty},
      {"a bare header typed as text", "WEBVTT\n", "text/plain", std::nullopt, empty},
      {"a SubRip file", srt_file, "application/x-subrip", "Hello there Hi again", ""},
      {"a SubRip file typed as text", srt_file, "text/plain; charset=utf-8", "Hello there Hi again", ""},
      {"a SubRip file untyped", srt_file, "", "Hello there Hi again", ""},
      {"a SubRip cue of two lines", "1\n00:00:00,000 --> 00:00:01,500\nYour price\nis too high\n", "text/srt",
       "Your price is too high", ""},
      {"angle brackets that are words", "1\n00:00:00,000 --> 00:00:01,000\n<laughs> hi\n", "application/x-subrip",
       "<laughs> hi", ""},
      {"a timed line that is no cue", "[00:00.000 --> 00:02.000] hello\n", "text/vtt", "[00:00.000 --> 00:02.000] hello\n",
       ""},
      {"a cue's name outside WebVTT", "intro\n00:00:00,000 --> 00:00:01,000\nhi\n", "text/plain",
       "intro\n00:00:00,000 --> 00:00:01,000\nhi\n", ""},
      {"broken JSON around a timing line", "{\"a\":\"x\n00:00:00,000 --> 00:00:01,500\n\":5}", "", std::nullopt,
       std::string(transcription_unreadable_text)},
      {"cues then other text", "1\n00:00:00,000 --> 00:00:01,000\nhi\n\nthe end\n", "text/plain",
       "1\n00:00:00,000 --> 00:00:01,000\nhi\n\nthe end\n", ""},
  };
  expect_reads(cases);
}

TEST(AudioKind, LabelledByContent) {
  EXPECT_EQ(audio_kind("RIFF....WAVEfmt ").file_name, "audio.wav");
  EXPECT_EQ(audio_kind("\x1A\x45\xDF\xA3rest").content_type, "audio/webm");
  EXPECT_EQ(audio_kind("OggS\0rest").file_name, "audio.ogg");
  // The data begins with NUL bytes, so its length is given: 4 + 8 = 12. The literal is split
  // because the f of ftyp is a hex digit and would otherwise be taken into the escape before it.
  EXPECT_EQ(audio_kind(std::string_view("\0\0\0\x1c"
                                        "ftypM4A ",
                                        12))
                .content_type,
            "audio/mp4");
  EXPECT_EQ(audio_kind("").content_type, "audio/wav");
}

}  // namespace
}  // namespace halvora::api
