#pragma once

#include "httprouter.h"

namespace lisorel::relay {

// The témoin page, "/temoin.html" with its script and style: whoever has a
// témoin's link watches it there, in Lisorel's témoin window or any browser.
void addTemoinPage(HttpRouter& router);

} // namespace lisorel::relay
