#pragma once
// Mail addresses handed to the mail client. Some clients attach any file named by an
// "attach" or "attachment" header of a mailto address, so a page could send a user's
// files away with one click; those headers are dropped before the address leaves.
#include <string>
#include <string_view>

namespace halvora::shell::plugins::opener {

// `url` without its attach/attachment headers (names matched without regard to case,
// after percent-decoding) when its scheme is mailto; any other address unchanged.
// The other headers keep their order and spelling; a query left empty goes with its '?'.
std::string without_mail_attachments(std::string_view url);

}  // namespace halvora::shell::plugins::opener
