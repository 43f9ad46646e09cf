/*
 * Answers GET requests for a page, its script and its style from text held in memory. Each route
 * gets its own handler, which copies that text into a new response under a shared set of headers.
 */
#include "callpage.h"

#include <string_view>

namespace lisorel::relay {

// Written at build time from the files of www/.
extern const std::string_view kCallPageHtml;
extern const std::string_view kCallPageScript;
extern const std::string_view kCallPageStyle;

namespace {

// Inline scripts and styles are refused, so they must stay in their own files.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "media-src 'self' blob: mediastream:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

HttpRouter::Handler file(std::string_view body, std::string contentType) {
  // The body is captured as a view, so its text must outlive the router; the content type is
  // owned.
  return [body, contentType = std::move(contentType)](const HttpRequest&) {
    HttpResponse response;
    response.status = 200;
    response.contentType = contentType;
    response.body = std::string(body);
    response.headers = {{"Cache-Control", "no-store"},
                        {"Content-Security-Policy", kPolicy},
                        {"X-Content-Type-Options", "nosniff"}};
    return response;
  };
}

} // namespace

void addCallPage(HttpRouter& router) {
  router.add("GET", "/appel-mac.html", file(kCallPageHtml, "text/html; charset=utf-8"));
  router.add("GET", "/appel-mac.js", file(kCallPageScript, "text/javascript; charset=utf-8"));
  router.add("GET", "/appel-mac.css", file(kCallPageStyle, "text/css; charset=utf-8"));
}

} // namespace lisorel::relay
