#pragma once
// The service's web pages: one dark layout, everything echoed escaped.
#include <string>
#include <string_view>

namespace pellwyn::server {

std::string html_escape(std::string_view text);
// A whole page titled "Pellwyn" with `heading` (escaped) and `body_html` (already safe HTML).
std::string page(std::string_view heading, std::string_view body_html);

// Whether `uri` is a loopback callback of the desktop program:
// http://127.0.0.1:{port}/callback or http://localhost:{port}/callback, nothing more.
bool is_desktop_callback(std::string_view uri);

}  // namespace pellwyn::server
