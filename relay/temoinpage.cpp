/*
 * Puts the témoin page on the router: its HTML, script and style, built into the program as
 * strings, each become a GET route with a content type of its own.
 */
#include "temoinpage.h"

#include "callpage.h"

#include <string_view>

namespace lisorel::relay {

// Written at build time from the files of www/.
extern const std::string_view kTemoinPageHtml;
extern const std::string_view kTemoinPageScript;
extern const std::string_view kTemoinPageStyle;

void addTemoinPage(HttpRouter& router) {
  router.add("GET", "/temoin.html", builtInFile(kTemoinPageHtml, "text/html; charset=utf-8"));
  router.add("GET", "/temoin.js", builtInFile(kTemoinPageScript, "text/javascript; charset=utf-8"));
  router.add("GET", "/temoin.css", builtInFile(kTemoinPageStyle, "text/css; charset=utf-8"));
}

} // namespace lisorel::relay
