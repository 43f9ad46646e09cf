#pragma once

#include "httprouter.h"

#include <string>
#include <string_view>

namespace lisorel::relay {

// The call page that Lisorel shows in its call panel, served from files built
// into the program: "/appel-mac.html" and the script and style it loads. Every
// answer forbids caching and lets the page run only its own script.
void addCallPage(HttpRouter& router);

// The answer for a page file built into the program, under the call page's
// rules: never cached, only its own script and style run.
HttpRouter::Handler builtInFile(std::string_view body, std::string contentType);

} // namespace lisorel::relay
