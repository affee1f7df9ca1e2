// A second, refuse-only check of a call's caller: the document URL that the page side of the channel
// claims must have the origin of the page that the window last committed. A web process taken over
// by a page could otherwise claim any URL, such as a local page's. The committed page is the one
// that runs: a page being replaced calls as itself until the next one commits, so this check never
// judges a call by the page that is still loading.
#pragma once

#include <string>

namespace zavo_crm_lib {

// True when both URLs parse and have the same tuple origin (scheme, host and port); a URL without
// one (about:blank, data:) matches nothing.
bool claimed_origin_matches(const std::string& claimed_url, const std::string& committed_url);

// A frame inside the committed page holds a document of an opaque origin (a sandboxed frame, a
// sandboxed srcdoc) at `frame_url`: true when the engine may send the page's own origin as the
// Referer of that document's requests, that is when the URL has the committed page's origin or is a
// document that takes its Referer from a parent ("about:srcdoc", "about:blank", none).
bool opaque_frame_speaks_as_page(const std::string& frame_url, const std::string& committed_url);

}  // namespace zavo_crm_lib
