#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace lisorel::relay {

struct HttpRequest {
  std::string method;
  std::string path; // without the query
  std::string query;
  std::map<std::string, std::string> headers; // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 404;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body = "Introuvable\n";
  std::vector<std::pair<std::string, std::string>> headers;
};

// The relay's plain HTTP side: each route answers one method on one path, or on
// every path under a prefix ending in "/"; everything else is 404.
class HttpRouter {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  void add(std::string method, std::string path, Handler handler) {
    routes_.push_back({std::move(method), std::move(path), std::move(handler)});
  }

  HttpResponse route(const HttpRequest& request) const {
    for (const auto& r : routes_) {
      const bool prefix = !r.path.empty() && r.path.back() == '/';
      const bool matches = prefix ? request.path.rfind(r.path, 0) == 0 : request.path == r.path;
      if (matches && r.method == request.method) return r.handler(request);
    }
    return {};
  }

 private:
  struct Route {
    std::string method, path;
    Handler handler;
  };
  std::vector<Route> routes_;
};

} // namespace lisorel::relay
