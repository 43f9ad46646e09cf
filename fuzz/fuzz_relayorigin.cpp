// The Host and Origin headers of any request reach the relay before anything
// else is read: nothing may crash or read out of bounds, what is taken reads
// back the same when written out again, and nothing is taken for the relay's
// own that is not.
//
// The input is an Origin header's value, a line break, then a Host header's.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "httprouter.h"

namespace {

using namespace lisorel::relay;

void check(bool holds)
{
    if (!holds)
        std::abort();
}

bool lowerCase(const std::string& text)
{
    for (const char c : text)
        if (c >= 'A' && c <= 'Z')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line = input.find('\n');
    const std::string_view originText = input.substr(0, line);
    const std::string_view hostText = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);

    if (const auto origin = parseOrigin(originText)) {
        check(origin->scheme == "http" || origin->scheme == "https");
        check(!origin->host.empty() && lowerCase(origin->host) && origin->port > 0);
        const auto again = parseOrigin(origin->scheme + "://" + origin->host + ":" + std::to_string(origin->port));
        check(again && *again == *origin);
    }
    std::string host;
    std::optional<std::uint16_t> port;
    if (readAuthority(hostText, host, port)) {
        check(!host.empty() && lowerCase(host) && (!port || *port > 0));
        check(host.find_first_of("/?#@ ") == std::string::npos);
    }

    // A relay with one public origin and its address: whatever is taken names one of them.
    PublicOrigins relay;
    relay.origins = {{"https", "*.lisorel.example", 443}};
    relay.port = 8080;
    if (relay.knowsOrigin(originText, "127.0.0.1")) {
        const auto origin = parseOrigin(originText);
        check(origin.has_value());
        const bool local = origin->scheme == "http" && origin->port == 8080
            && (origin->host == "127.0.0.1" || origin->host == "localhost");
        const bool named = origin->scheme == "https" && origin->port == 443
            && origin->host.ends_with(".lisorel.example");
        check(local || named);
    }
    if (relay.knowsHost(hostText, "127.0.0.1") && !hostText.empty()) {
        check(readAuthority(hostText, host, port));
        check(host == "127.0.0.1" || host == "localhost" || host.ends_with(".lisorel.example"));
    }
    return 0;
}
