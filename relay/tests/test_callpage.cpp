/*
 * Checks the call page twice: through a bare router, for exact contents, headers and refused
 * paths, and through the real program over TLS. The expected bytes are read from the www folder at
 * run time and compared with what is served, so a page changed without rebuilding the relay shows
 * up as a difference.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "callpage.h"
#include "relayprocess.h"
#include "wsclient.h"

namespace lisorel::relay::test {
namespace {

std::string wwwFile(const std::string& name) {
  std::ifstream in(std::string(LISOREL_RELAY_WWW) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string header(const HttpResponse& response, const std::string& name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return {};
}

HttpRequest get(const std::string& path, const std::string& method = "GET") { return {method, path, {}, {}, {}, {}}; }

TEST(CallPage, ItsFilesAnswerUncachedWithOnlyTheirOwnScriptAllowed) {
  HttpRouter router;
  addCallPage(router);
  const struct {
    const char* path;
    const char* file;
    const char* type;
  } files[] = {
      {"/appel-mac.html", "appel-mac.html", "text/html; charset=utf-8"},
      {"/appel-mac.js", "appel-mac.js", "text/javascript; charset=utf-8"},
      {"/appel-mac.css", "appel-mac.css", "text/css; charset=utf-8"},
  };
  for (const auto& f : files) {
    const HttpResponse response = router.route(get(f.path));
    EXPECT_EQ(response.status, 200) << f.path;
    EXPECT_EQ(response.contentType, f.type);
    EXPECT_EQ(response.body, wwwFile(f.file)) << "built in as the file is";
    EXPECT_EQ(header(response, "Cache-Control"), "no-store");
    const std::string policy = header(response, "Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    // The semicolon counts: it proves that 'self' ends the directive and no further script source
    // follows it.
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  }
  // Only GET on the exact path matches: another method, a trailing slash, a folder in front or a
  // missing extension each give 404.
  for (const auto& request : {get("/appel-mac.html", "POST"), get("/appel-mac.html/"), get("/www/appel-mac.js"),
                              get("/appel-mac"), get("/")})
    EXPECT_EQ(router.route(request).status, 404) << request.method << " " << request.path;

  // Everything the page loads is served too.
  const std::string html = wwwFile("appel-mac.html");
  const std::regex reference("(?:src|href)=\"([^\"]+)\"");
  int references = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    ++references;
    EXPECT_EQ(router.route(get((*it)[1].str())).status, 200) << (*it)[1];
  }
  // Without this count, a pattern that matched nothing would let the loop pass unnoticed. It has
  // to change when the page gains or loses a src or href.
  EXPECT_EQ(references, 2);
}

TEST(CallPage, TheProgramServesItOverHttpsOnItsWebSocketPort) {
  TempDir dir;
  const auto tls = tlsArguments(dir);
  // Has to stop the test here: with no arguments the relay would start without TLS.
  ASSERT_FALSE(tls.empty()) << "openssl makes a certificate";
  RelayProcess relay(tls);
  const auto page = httpGet(relay.port(), "/appel-mac.html", true);
  EXPECT_EQ(page.first, 200);
  EXPECT_EQ(page.second, wwwFile("appel-mac.html"));
  EXPECT_EQ(httpGet(relay.port(), "/appel-mac.js", true).second, wwwFile("appel-mac.js"));
  // Started with TLS arguments alone, the program does not serve this page.
  EXPECT_EQ(httpGet(relay.port(), "/temoin.html", true).first, 404);
  WsClient ana(relay.port(), {.tls = true});
  EXPECT_FALSE(createRoom(ana, "Ana").code.empty()) << "the same port still relays";
}

} // namespace
} // namespace lisorel::relay::test
