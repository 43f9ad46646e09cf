#pragma once

#include "httprouter.h"

namespace lisorel::relay {

// The call page that Lisorel shows in its call panel, served from files built
// into the program: "/appel-mac.html" and the script and style it loads. Every
// answer forbids caching and lets the page run only its own script.
void addCallPage(HttpRouter& router);

} // namespace lisorel::relay
