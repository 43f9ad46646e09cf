/*
 * Builds the relay's settings from the command line, the environment and a configuration file, and
 * parses the forms their values take: sizes, endpoints, Redis addresses, ICE lists. parseOptions
 * first gathers the settings as text with the rank of their source, then runs the highest-ranked
 * ones through a table of setters, and last makes the checks that need the final result, such as
 * reading the files named. The parsers return nothing for text they refuse, and the setters turn
 * that into the French phrase that ends the error message. The first problem found stops the work.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "files.h"
#include "wire.h"

namespace lisorel::relay {

namespace {

// Takes the whole text or nothing: from_chars stops at the first character that does not fit, so
// "12x" fails on the end check, as does "12 ". Empty text, a leading space or plus sign and a
// number too big for long long fail as well.
std::optional<long long> wholeNumber(const std::string& text, long long lowest, long long highest) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) return std::nullopt;
  return value;
}

// Seconds with up to three decimals, as milliseconds.
std::optional<std::int64_t> seconds(const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  // stod throws when there is no number to read or when it is out of a double's range.
  try {
    value = std::stod(text, &used);
  } catch (...) {
    return std::nullopt;
  }
  // stod also reads "nan" and "inf". A NaN would slip through both range comparisons, since each
  // is false for it, hence isfinite.
  if (used != text.size() || !std::isfinite(value) || value < 0.05 || value > 3600) return std::nullopt;
  // Rounds because the product can fall just short: 1.001 * 1000 comes out a little under 1001,
  // and a plain cast would give 1000.
  return static_cast<std::int64_t>(std::llround(value * 1000));
}

} // namespace

// One suffix letter in either case multiplies the number before it: "16M" is 16 * 1048576 =
// 16777216. A letter alone leaves no digits and is refused.
std::optional<std::uint64_t> parseSize(const std::string& text) {
  std::string digits = text;
  std::uint64_t unit = 1;
  if (!digits.empty()) {
    const char suffix = static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back())));
    const std::map<char, std::uint64_t> units = {{'K', 1ULL << 10}, {'M', 1ULL << 20}, {'G', 1ULL << 30}, {'T', 1ULL << 40}};
    if (const auto found = units.find(suffix); found != units.end()) {
      unit = found->second;
      digits.pop_back();
    }
  }
  // The ceiling shrinks with the unit so that the product cannot pass 2^62: with T, the number may
  // go up to 4194304.
  const auto value = wholeNumber(digits, 0, (1LL << 62) / static_cast<long long>(unit));
  if (!value) return std::nullopt;
  return static_cast<std::uint64_t>(*value) * unit;
}

std::optional<Endpoint> parseEndpoint(const std::string& text) {
  Endpoint endpoint;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    // For "[::1]:8080", close is 4: the host is the three characters from 1, "::1", and the port
    // starts at 6.
    const auto close = text.find("]:");
    if (close == std::string::npos) return std::nullopt;
    endpoint.host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // More than one colon without brackets is refused, as nothing tells where an IPv6 address ends
    // and its port begins.
    if (colon == std::string::npos || text.find(':') != colon) return std::nullopt;
    endpoint.host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  const auto port = wholeNumber(portText, 0, 65535);
  if (endpoint.host.empty() || !port) return std::nullopt;
  endpoint.port = static_cast<std::uint16_t>(*port);
  return endpoint;
}

namespace {

// Turns "p%40ss" into "p@ss". A "%" without two hexadecimal digits after it makes the whole text
// invalid instead of being kept as it is.
std::optional<std::string> percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The digits are checked before stoi sees them, since it would accept a sign or a space and
    // throw on other letters.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// "USER:PASSWORD@" or ":PASSWORD@" ahead of the rest, taken off it: as in URLs,
// what comes before the colon is the user, an empty one meaning the default.
bool takeCredentials(std::string& rest, RedisTarget& target) {
  // The last "@" ends the credentials, so a password may hold one unencoded. Without an "@", the
  // target keeps its default user and password.
  const auto at = rest.rfind('@');
  if (at == std::string::npos) return true;
  const std::string credentials = rest.substr(0, at);
  rest.erase(0, at + 1);
  // The first colon divides the two, so "ana:a:b@" gives the user "ana" and the password "a:b".
  // Without a colon, the whole is the user and the password is empty. Splitting before decoding
  // lets a user name hold an encoded colon.
  const auto colon = credentials.find(':');
  const auto user = percentDecoded(credentials.substr(0, colon));
  const auto password = percentDecoded(colon == std::string::npos ? "" : credentials.substr(colon + 1));
  if (!user || !password) return false;
  target.user = *user;
  target.password = *password;
  return true;
}

constexpr long long kHighestDatabase = 1'000'000;

} // namespace

// Database 0 is left out, and a host with colons gets its brackets back: user "ana", host "::1",
// port 6379 and database 2 give "ana@[::1]:6379/2".
std::string RedisTarget::shown() const {
  std::string text = user.empty() ? "" : user + "@";
  if (!socketPath.empty()) return "unix:" + text + socketPath + (database ? "?db=" + std::to_string(database) : "");
  text += (tcp.host.find(':') != std::string::npos ? "[" + tcp.host + "]" : tcp.host) + ":" + std::to_string(tcp.port);
  return text + (database ? "/" + std::to_string(database) : "");
}

std::optional<RedisTarget> parseRedisTarget(const std::string& text) {
  RedisTarget target;
  for (const char* scheme : {"unix://", "redis+unix://"}) {
    if (text.rfind(scheme, 0) != 0) continue;
    std::string rest = text.substr(std::string_view(scheme).size());
    // The query is cut off before the credentials are read, at the first "?", so a user, password
    // or path cannot hold one unencoded.
    if (const auto query = rest.find('?'); query != std::string::npos) {
      const std::string parameter = rest.substr(query + 1);
      rest.resize(query);
      // "db=" is the sole parameter understood; a second one after it, as in "db=2&x=1", fails as
      // a number.
      if (parameter.rfind("db=", 0) != 0) return std::nullopt;
      const auto database = wholeNumber(parameter.substr(3), 0, kHighestDatabase);
      if (!database) return std::nullopt;
      target.database = static_cast<int>(*database);
    }
    if (!takeCredentials(rest, target) || rest.empty() || rest.front() != '/') return std::nullopt;
    target.socketPath = rest;
    return target;
  }
  if (text.rfind("redis://", 0) != 0) {
    const auto endpoint = parseEndpoint(text);
    if (!endpoint) return std::nullopt;
    target.tcp = *endpoint;
    return target;
  }
  std::string rest = text.substr(8);
  if (const auto slash = rest.find('/', rest.rfind('@') == std::string::npos ? 0 : rest.rfind('@'));
      slash != std::string::npos) {
    const std::string database = rest.substr(slash + 1);
    rest.resize(slash);
    // A slash with nothing after it is accepted and leaves database 0.
    if (!database.empty()) {
      const auto number = wholeNumber(database, 0, kHighestDatabase);
      if (!number) return std::nullopt;
      target.database = static_cast<int>(*number);
    }
  }
  if (!takeCredentials(rest, target)) return std::nullopt;
  const bool bracketed = !rest.empty() && rest.front() == '[';
  // The colons inside a bracketed IPv6 address are not a port's, so there it takes "]:" to show
  // one: "[::1]" becomes "[::1]:6379".
  const bool hasPort = bracketed ? rest.find("]:") != std::string::npos : rest.find(':') != std::string::npos;
  const auto endpoint = parseEndpoint(hasPort ? rest : rest + ":6379");
  // Port 0 means "take a free one" when listening and cannot be connected to.
  if (!endpoint || endpoint->port == 0) return std::nullopt;
  target.tcp = *endpoint;
  return target;
}

// Accepts an empty list. Fields other than the three checked here pass through to the result
// unchanged, since the whole list is written back.
std::optional<std::string> readIceServers(const std::string& text) {
  using nlohmann::json;
  // With false as its last argument, parse returns a discarded value on bad JSON instead of
  // throwing; that value is not an array, so the next line catches it.
  const json list = json::parse(text, nullptr, false);
  if (!list.is_array()) return std::nullopt;
  for (const auto& server : list) {
    if (!server.is_object()) return std::nullopt;
    const auto urls = server.find("urls");
    if (urls == server.end() || !urls->is_array()) return std::nullopt;
    for (const auto& url : *urls)
      if (!url.is_string()) return std::nullopt;
    // contains has to come first: the list is const, and reading a missing key of a const object
    // with [] is undefined.
    for (const char* key : {"username", "credential"})
      if (server.contains(key) && !server[key].is_string()) return std::nullopt;
  }
  return dumpJson(list);
}

// Visible to other files thanks to the extern declaration in the header; a const at namespace
// scope would otherwise stay local to this one.
const char* const kEnvironmentPrefix = "LISOREL_RELAY_";

// The defaults in parentheses are written by hand: one changed in Options, such as pingTimeoutMs
// at 30'000 for the "(30)" here, must be changed in this text too.
std::string usageText() {
  return "Utilisation : lisorel-relay [--listen HÔTE:PORT] [--redis ADRESSE] [--redis-password-file FICHIER]\n"
         "       lisorel-relay --version | --help\n"
         "                     [--config FICHIER]\n"
         "                     [--tls-cert FICHIER --tls-key FICHIER] [--ice FICHIER]\n"
         "                     [--ping-timeout SECONDES] [--max-connections N]\n"
         "                     [--max-connections-per-address N] [--max-rooms-per-address N]\n"
         "                     [--max-wrong-codes N] [--max-http-per-address N]\n"
         "                     [--max-uploads-per-address N] [--body-memory-per-address TAILLE]\n"
         "                     [--public-origin ORIGINE]... [--data DOSSIER] [--status-listen HÔTE:PORT]\n"
         "                     [--temoin-max-video TAILLE] [--temoin-max-text TAILLE]\n"
         "                     [--temoin-quota TAILLE] [--temoin-per-address N]\n"
         "\n"
         "  --listen HÔTE:PORT               adresse d'écoute (127.0.0.1:8080) ; le port 0 en prend un libre\n"
         "  --redis ADRESSE                  partage les séances avec les autres relais de ce Redis :\n"
         "                                   HÔTE:PORT, redis://[UTILISATEUR:MOT-DE-PASSE@]HÔTE[:PORT][/BASE]\n"
         "                                   ou unix:///CHEMIN[?db=BASE]\n"
         "  --redis-password-file FICHIER    le mot de passe de Redis, lu de ce fichier (sa première ligne)\n"
         "  --tls-cert, --tls-key FICHIER    certificat et clé PEM : le relais parle wss:// et https://\n"
         "  --ice FICHIER                    liste JSON des serveurs ICE donnés aux membres ([] sinon)\n"
         "  --ping-timeout SECONDES          un pair muet aussi longtemps est déconnecté (30)\n"
         "  --max-connections N              connexions ouvertes en tout (10000)\n"
         "  --max-connections-per-address N  connexions ouvertes par adresse (20)\n"
         "  --max-rooms-per-address N        séances d'une adresse encore là, vides comprises (10)\n"
         "  --max-wrong-codes N              codes erronés par adresse avant 10 minutes de blocage (10)\n"
         "  --max-http-per-address N         connexions HTTP ouvertes par adresse, hors envois en cours (32)\n"
         "  --max-uploads-per-address N      requêtes dont le corps arrive, par adresse (8)\n"
         "  --body-memory-per-address TAILLE corps lus en mémoire pour une adresse (8M ; 64M pour toutes)\n"
         "  --public-origin ORIGINE          origine des pages du relais, https://relais.example.org par exemple ;\n"
         "                                   à répéter ; sans elle, son adresse et les noms de son certificat\n"
         "  --data DOSSIER                   dossier des témoins (créé en mode 0700) ; sans lui, pas de témoins\n"
         "  --status-listen HÔTE:PORT        adresse locale où GET /sante dit l'état du relais (200, ou 503 quand\n"
         "                                   Redis est perdu) et compte connexions, séances et témoins en cours\n"
         "  --temoin-max-video TAILLE        taille maximale d'une vidéo de témoin (4G)\n"
         "  --temoin-max-text TAILLE         taille maximale du texte lu d'un témoin (512K)\n"
         "  --temoin-quota TAILLE            place totale des témoins sur le disque, 0 pour aucune limite (0)\n"
         "  --temoin-per-address N           témoins commencés par adresse et par heure, créations refusées\n"
         "                                   comprises ; aussi fins refusées d'un même témoin par heure (20)\n"
         "  --config FICHIER                 lit aussi les options de ce fichier, une par ligne : « listen = HÔTE:PORT "
         "»\n"
         "  (TAILLE : des octets, ou un nombre suivi de K, M, G ou T)\n"
         "\n"
         "Chaque option se donne aussi par l'environnement : LISOREL_RELAY_LISTEN pour --listen,\n"
         "LISOREL_RELAY_MAX_CONNECTIONS pour --max-connections… La ligne de commande l'emporte sur\n"
         "l'environnement, qui l'emporte sur le fichier.\n"
         "\n"
         "SIGHUP relit le certificat et la clé pour les connexions à venir ; s'ils ne vont pas,\n"
         "les anciens restent en service.\n";
}

// The result holds either options or an error: options is filled in at the very end, so each early
// return leaves it empty.
ParsedOptions parseOptions(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
  Options options;
  ParsedOptions result;
  auto failed = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  using Setter = std::function<std::optional<std::string>(const std::string&)>;
  // Makes a setter that writes straight into a field of the local options, held by reference, so
  // the setters must not be used once options is moved away. The upper bound of 1'000'000'000
  // keeps the cast to int from overflowing.
  auto count = [](int& target, long long lowest) {
    return [&target, lowest](const std::string& value) -> std::optional<std::string> {
      const auto number = wholeNumber(value, lowest, 1'000'000'000);
      if (!number) return "un nombre entier d'au moins " + std::to_string(lowest);
      target = static_cast<int>(*number);
      return std::nullopt;
    };
  };
  // Takes a function instead of a reference because the targets differ in type: listen is an
  // Endpoint, statusListen an optional one.
  auto endpoint = [](auto assign) {
    return [assign](const std::string& value) -> std::optional<std::string> {
      const auto parsed = parseEndpoint(value);
      if (!parsed) return "HÔTE:PORT, par exemple 127.0.0.1:8080";
      assign(*parsed);
      return std::nullopt;
    };
  };
  auto size = [](std::uint64_t& target, std::uint64_t lowest) {
    return [&target, lowest](const std::string& value) -> std::optional<std::string> {
      const auto bytes = parseSize(value);
      if (!bytes || *bytes < lowest) return "une taille en octets (ou avec K, M, G, T) d'au moins " + std::to_string(lowest);
      target = *bytes;
      return std::nullopt;
    };
  };
  // Accepts whatever it is given. The TLS, ICE and password files are tried further down, once it
  // is settled which source wins.
  auto path = [](std::string& target) {
    return [&target](const std::string& value) -> std::optional<std::string> {
      target = value;
      return std::nullopt;
    };
  };
  // Both the list of known names and the way to apply them, for the three sources alike. A setter
  // returns nothing on success, or else the words that follow "il faut" in the message. Its name
  // must be the command line's, dashes included, as the other sources' names are converted to that
  // form.
  const std::map<std::string, Setter> setters = {
      {"--listen", endpoint([&](const Endpoint& e) { options.listen = e; })},
      {"--redis",
       [&](const std::string& value) -> std::optional<std::string> {
         const auto target = parseRedisTarget(value);
         if (!target)
           return "HÔTE:PORT, redis://[UTILISATEUR:MOT-DE-PASSE@]HÔTE[:PORT][/BASE] ou unix:///CHEMIN[?db=BASE]";
         options.redis = *target;
         return std::nullopt;
       }},
      {"--redis-password-file", path(options.redisPasswordFile)},
      {"--status-listen", endpoint([&](const Endpoint& e) { options.statusListen = e; })},
      {"--tls-cert", path(options.tlsCert)},
      {"--tls-key", path(options.tlsKey)},
      {"--ice", path(options.iceFile)},
      {"--ping-timeout",
       [&](const std::string& value) -> std::optional<std::string> {
         const auto ms = seconds(value);
         if (!ms) return "un nombre de secondes entre 0.05 et 3600";
         options.pingTimeoutMs = *ms;
         return std::nullopt;
       }},
      {"--max-connections", count(options.limits.maxConnections, 1)},
      {"--max-connections-per-address", count(options.limits.connectionsPerAddress, 1)},
      {"--max-rooms-per-address", count(options.limits.roomsPerAddress, 1)},
      {"--max-wrong-codes", count(options.limits.wrongCodes, 1)},
      {"--max-http-per-address", count(options.httpPerAddress, 1)},
      {"--max-uploads-per-address", count(options.uploadsPerAddress, 1)},
      {"--body-memory-per-address", size(options.bodyMemoryPerAddress, 64 * 1024)},
      {"--public-origin",
       [&](const std::string& value) -> std::optional<std::string> {
         const auto origin = parseOrigin(value);
         if (!origin) return "une origine http:// ou https:// suivie d'un nom et d'un port éventuel, sans chemin";
         // Adds instead of replacing, so a repeated option builds up a list.
         options.publicOrigins.push_back(*origin);
         return std::nullopt;
       }},
      {"--data", path(options.dataDir)},
      {"--temoin-max-video", size(options.temoin.maxMovieBytes, 1)},
      {"--temoin-max-text", size(options.temoin.maxTextBytes, 1)},
      {"--temoin-quota", size(options.temoin.diskQuotaBytes, 0)},
      {"--temoin-per-address", count(options.temoin.perAddressPerHour, 1)},
  };

  // Each setting with where it was given: the command line, the environment or
  // the configuration file, which rank in that order. An option given in one
  // place takes none of its values from the places below it.
  struct Given {
    std::string name, value, where;
    int rank;
  };
  std::vector<Given> given;
  std::string config;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Splits at the first "=", so "--ice=a=b" has the value "a=b", and "--ice=" gives an empty
    // value without taking the next argument.
    if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Parsing goes on after --help and --version, so a mistake elsewhere on the line is still
    // reported as an error.
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    if (name == "--version") {
      options.version = true;
      continue;
    }
    if (name != "--config" && !setters.count(name)) return failed("option inconnue « " + arguments[i] + " »");
    if (!value) {
      if (i + 1 >= arguments.size()) return failed("il manque la valeur de " + name);
      // The next argument is taken whatever it looks like, even with leading dashes, and the step
      // of i keeps it from being read as an option.
      value = arguments[++i];
    }
    // Kept apart, as it says where to read more settings: it has no setter, and so is refused as
    // unknown inside the configuration file itself. The last one on the command line wins.
    if (name == "--config") config = *value;
    else given.push_back({name, *value, "", 3});
  }
  for (const auto& [variable, value] : environment) {
    if (variable.rfind(kEnvironmentPrefix, 0) != 0) continue;
    std::string name = "--" + variable.substr(std::string_view(kEnvironmentPrefix).size());
    // LISOREL_RELAY_MAX_CONNECTIONS becomes "--max-connections".
    for (char& c : name) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "--config") {
      // The command line's file wins; the two files are not merged.
      if (config.empty()) config = value;
      continue;
    }
    // A variable with the relay's prefix and an unknown name is an error, so that a misspelt one
    // does not go unnoticed.
    if (!setters.count(name)) return failed("variable d'environnement inconnue " + variable);
    given.push_back({name, value, variable, 2});
  }
  if (!config.empty()) {
    const auto text = readFile(config);
    if (!text) return failed("impossible de lire « " + config + " »");
    std::istringstream lines(*text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
      // Counts blank lines and comments too, so that the number in a message matches the file.
      ++number;
      const std::string where = config + ", ligne " + std::to_string(number);
      const auto trimmed = [](std::string t) {
        // The carriage return is trimmed too, so files with Windows line endings work.
        const auto first = t.find_first_not_of(" \t\r");
        if (first == std::string::npos) return std::string();
        return t.substr(first, t.find_last_not_of(" \t\r") - first + 1);
      };
      line = trimmed(line);
      // A "#" starts a comment at the head of a line only; further on it belongs to the value.
      if (line.empty() || line.front() == '#') continue;
      const auto equals = line.find('=');
      if (equals == std::string::npos) return failed(where + " : il faut « option = valeur »");
      std::string name = trimmed(line.substr(0, equals));
      // The dashes are optional in the file: "listen" and "--listen" are the same option.
      if (name.rfind("--", 0) != 0) name = "--" + name;
      if (!setters.count(name)) return failed("option inconnue « " + name.substr(2) + " » dans " + where);
      given.push_back({name, trimmed(line.substr(equals + 1)), where, 1});
    }
  }
  std::map<std::string, int> highest;
  // A name seen for the first time starts at 0, below the lowest rank, 1.
  for (const auto& g : given) highest[g.name] = std::max(highest[g.name], g.rank);
  // Must be stable: settings of one rank keep the order they were given in, so the last --listen
  // wins and the public origins stay in sequence.
  std::stable_sort(given.begin(), given.end(), [](const Given& x, const Given& y) { return x.rank < y.rank; });
  for (const auto& g : given) {
    // Skipped before its setter runs, so a bad value in the file does no harm when the command
    // line gives that option. This also keeps origins from two sources from adding up.
    if (g.rank < highest[g.name]) continue;
    // Redis's address may hold its password: it is not repeated.
    const std::string shown = g.name == "--redis" ? "" : " « " + g.value + " »";
    if (const auto problem = setters.at(g.name)(g.value))
      return failed("valeur invalide pour " + g.name + shown + (g.where.empty() ? "" : " (" + g.where + ")") +
                    " : il faut " + *problem);
  }

  if (options.tlsCert.empty() != options.tlsKey.empty())
    return failed("--tls-cert et --tls-key vont ensemble : donne les deux");
  // Read here just to report a wrong path at once; the contents are not kept.
  for (const std::string* file : {&options.tlsCert, &options.tlsKey}) {
    if (!file->empty() && !readFile(*file)) return failed("impossible de lire « " + *file + " »");
  }
  if (!options.redisPasswordFile.empty()) {
    if (!options.redis) return failed("--redis-password-file va avec --redis");
    auto text = readFile(options.redisPasswordFile);
    if (!text) return failed("impossible de lire « " + options.redisPasswordFile + " »");
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    // Line ends at the close of the file have been dropped by now, so a line feed still present
    // means a second line.
    if (text->empty() || text->find('\n') != std::string::npos)
      return failed("« " + options.redisPasswordFile + " » doit tenir le mot de passe de Redis sur une ligne");
    // Replaces a password given in the address, and is taken literally: a "%" in the file is not
    // decoded.
    options.redis->password = *text;
  }
  if (!options.iceFile.empty()) {
    const auto text = readFile(options.iceFile);
    if (!text) return failed("impossible de lire « " + options.iceFile + " »");
    // It goes into every "joined", beside a script of up to 2,000,000 bytes.
    if (text->size() > 64 * 1024) return failed("« " + options.iceFile + " » dépasse 64 Kio");
    // The list is checked and rewritten compactly, so the spacing of the file is not sent to
    // members. Without a file, options.ice stays "[]".
    const auto ice = readIceServers(*text);
    if (!ice)
      return failed("« " + options.iceFile +
                    " » n'est pas une liste JSON de serveurs ICE ({\"urls\": [...], \"username\", \"credential\"})");
    options.ice = *ice;
  }
  // Comes last because the setters point into options.
  result.options = std::move(options);
  return result;
}

} // namespace lisorel::relay
