// kt url: take URLs apart, read their key/value pairs, change components,
// resolve references, normalize, check and percent-code URLs.
#include <fnmatch.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "kt/url.h"
#include "line_io.h"
#include "uri_check.h"
#include "url_reference.h"

namespace {

const char kUsage[] =
    "usage: kt url split [--json] [--decode] URLS\n"
    "       kt url get (COMPONENT | TEMPLATE) [--decode] URLS\n"
    "       kt url set [--encode] [--append path=SEGMENT] [--append query=KEY=VALUE]\n"
    "                  [--trim query=GLOB] [--sort-query] [COMPONENT=VALUE...] URLS\n"
    "       kt url resolve BASE REFS\n"
    "       kt url normalize URLS\n"
    "       kt url check URLS\n"
    "       kt url query [--params | --fragment] [--decode] [--pair C] [--kv C] URLS\n"
    "       kt url encode [--slashes] [TEXT... | -]\n"
    "       kt url decode [TEXT... | -]\n"
    "\n"
    "Components, in the order they appear:\n"
    "  scheme://domain;user:password@host:service/path;params?query#fragment\n"
    "  and authority (domain;user:password@host:service as a whole).\n"
    "URLS are URL arguments, then with --url-file FILE (FILE '-': standard input)\n"
    "the lines of FILE, one URL a line; blank lines are skipped.\n"
    "\n"
    "  split     print every component of each URL, one 'name: value' line each\n"
    "            (a blank line between URLs), or a JSON array with --json\n"
    "  get       print one component of each URL, one line per URL, or fill\n"
    "            a TEMPLATE such as '{scheme}://{host}{path}': '{C}' is component\n"
    "            C, '{query:KEY}', '{params:KEY}' and '{fragment:KEY}' the value\n"
    "            of one key (empty when absent), '{{' and '}}' are braces\n"
    "  set       print each URL with the components changed, in the order given,\n"
    "            then the --append changes in theirs, then --trim, then --sort-query\n"
    "  resolve   print each reference resolved against the URL BASE (RFC 3986\n"
    "            section 5.2: paths merged, '.' and '..' segments removed); REFS\n"
    "            are given as URLS are\n"
    "  normalize print each URL in normal form (RFC 3986 section 6.2.2): scheme\n"
    "            and host in lower case, escapes of unreserved characters decoded,\n"
    "            the others' hex digits in upper case, '.' and '..' removed; for\n"
    "            http, https, ftp and rtsp also the default port and an empty one\n"
    "            dropped and an empty path written '/'\n"
    "  check     print nothing and exit 0 when every URL is a URI by the grammar\n"
    "            of RFC 3986 (a scheme, IP literals allowed); else name the first\n"
    "            that is not and the byte offset (from 0) of its first bad byte,\n"
    "            and exit 2\n"
    "  query     print the key/value pairs of the query (or params, or fragment)\n"
    "            as 'key=value' lines, sorted by key\n"
    "  encode    percent-encode each TEXT (or each line of standard input)\n"
    "  decode    percent-decode each TEXT (or each line of standard input)\n"
    "\n"
    "  --decode      percent-decode what is printed\n"
    "  --encode      percent-encode the new values (every '/' too, but in a path)\n"
    "  --append path=SEGMENT    set: add a path segment, one '/' between\n"
    "  --append query=KEY=VALUE set: add a query pair, '&' between\n"
    "  --trim query=GLOB        set: remove the query pairs whose (decoded) key\n"
    "                           matches GLOB ('*', '?', '[...]' as in the shell);\n"
    "                           an emptied query loses its '?'\n"
    "  --sort-query  set: order the query pairs by key; equal keys keep their order\n"
    "  --url-file FILE          read URLs from FILE too ('-': standard input)\n"
    "  --json        JSON output for split\n"
    "  --params      query: read the params (pairs separated by ';' by default)\n"
    "  --fragment    query: read the fragment\n"
    "  --pair C      query: the pair separator (default '&', ';' with --params)\n"
    "  --kv C        query: the key/value separator (default '=')\n"
    "  --slashes     encode: escape every '/' (by default the first of a run stays)\n"
    "  -h, --help    print this help\n"
    "\n"
    "Exit status: 0 on success, 1 on bad usage, 2 when reading or writing fails\n"
    "or check finds a URL that is not a URI.\n";

// The URLs a subcommand works on: its arguments, then the lines of the file
// that --url-file names.
struct UrlList {
    std::vector<std::string> given;
    std::string file;  // "" for none, "-" for standard input

    template <class Each>
    void each(Each handle) const {
        if (given.empty() && file.empty()) throw cli::UsageError("no URL given");
        for (const std::string& url : given) handle(url);
        if (file.empty()) return;
        cli::LineReader lines(file);
        std::string url;  // one string for every line: its capacity is reused
        for (std::string_view line; lines.next(line);) {
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a file from Windows
            if (line.empty()) continue;
            url.assign(line.data(), line.size());
            handle(url);
        }
    }
};

using urlref::Getter;
using urlref::Setter;

struct Component {
    const char* name;
    Getter get;
    Setter set;
};

// In the order the components appear in a URL.
const Component kComponents[] = {
    {"scheme", ktbase::url_scheme, ktbase::url_new_scheme},
    {"authority", ktbase::url_authority, ktbase::url_new_authority},
    {"domain", ktbase::url_domain, ktbase::url_new_domain},
    {"user", ktbase::url_user, ktbase::url_new_user},
    {"password", ktbase::url_password, ktbase::url_new_password},
    {"host", ktbase::url_host, ktbase::url_new_host},
    {"service", ktbase::url_service, ktbase::url_new_service},
    {"path", ktbase::url_path, ktbase::url_new_path},
    {"params", ktbase::url_params, ktbase::url_new_params},
    {"query", ktbase::url_query, ktbase::url_new_query},
    {"fragment", ktbase::url_fragment, ktbase::url_new_fragment},
};

const Component& component(const std::string& name) {
    for (const Component& c : kComponents)
        if (name == c.name) return c;
    throw cli::UsageError("unknown component '" + name + "'");
}

// Writes a JSON string literal: quotes, backslashes and control bytes
// escaped; other bytes pass through as they are.
void writeJson(cli::OutputBuffer& out, std::string_view text) {
    out.put('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != 0x7F) continue;
        out.write(text.substr(plain, i - plain));
        plain = i + 1;
        if (c == '"' || c == '\\') {
            out.put('\\');
            out.put(char(c));
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out.write(escape, 6);
        }
    }
    out.write(text.substr(plain));
    out.put('"');
}

void writeLine(cli::OutputBuffer& out, std::string_view text) {
    out.write(text);
    out.put('\n');
}

// Reads the flags in `flags`, and the options in `valued` with their values
// (--url-file into `file` when it is given), wherever they stand; returns the
// other arguments.
std::vector<std::string> operands(cli::Arguments& args, std::map<std::string, bool>& flags,
                                  std::string* file = nullptr,
                                  std::map<std::string, std::vector<std::string>>* valued = nullptr) {
    std::vector<std::string> rest;
    while (!args.empty()) {
        std::string arg = args.take();
        auto flag = flags.find(arg);
        if (flag != flags.end()) flag->second = true;
        else if (file && arg == "--url-file") *file = args.value(arg);
        else if (valued && valued->count(arg)) (*valued)[arg].push_back(args.value(arg));
        else if (arg.size() > 1 && arg[0] == '-') cli::unknownOption(arg);
        else rest.push_back(arg);
    }
    return rest;
}

int split(cli::Arguments& args, cli::OutputBuffer& out) {
    std::map<std::string, bool> flags = {{"--json", false}, {"--decode", false}};
    UrlList urls;
    urls.given = operands(args, flags, &urls.file);
    bool json = flags["--json"], decode = flags["--decode"], first = true;
    if (json) out.put('[');
    urls.each([&](const std::string& url) {
        if (json) {
            out.write(first ? "\n {\"url\": " : ",\n {\"url\": ");
            writeJson(out, url);
            for (const Component& c : kComponents) {
                out.write(", \"");
                out.write(c.name);
                out.write("\": ");
                writeJson(out, c.get(url, decode));
            }
            out.put('}');
        } else {
            if (!first) out.put('\n');
            for (const Component& c : kComponents) {
                out.write(c.name);
                out.write(": ");
                writeLine(out, c.get(url, decode));
            }
        }
        first = false;
    });
    if (json) out.write("\n]\n");
    return cli::Success;
}

// One piece of a `get` template: literal text, a component, or one key of
// the query, params or fragment.
struct Piece {
    std::string text;  // the literal, or the key
    Getter get = nullptr;
    std::map<std::string, std::string> (*pairs)(const std::string&, bool, char, char) = nullptr;
    char pairSeparator = '&';
};

// Cuts "{scheme}://{host}{path}" into pieces; "{{" and "}}" stand for braces.
std::vector<Piece> parseTemplate(const std::string& text) {
    static const struct {
        const char* prefix;
        decltype(Piece::pairs) pairs;
        char separator;
    } kKeyed[] = {{"query:", ktbase::url_query_kvmap, '&'},
                  {"params:", ktbase::url_params_kvmap, ';'},
                  {"fragment:", ktbase::url_fragment_kvmap, '&'}};
    std::vector<Piece> pieces(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '{' || text[i] == '}') && text.compare(i, 2, std::string(2, text[i])) == 0) {
            pieces.back().text += text[i++];
            continue;
        }
        if (text[i] == '}') throw cli::UsageError("unmatched '}' in template '" + text + "'");
        if (text[i] != '{') {
            pieces.back().text += text[i];
            continue;
        }
        std::size_t close = text.find('}', i);
        if (close == std::string::npos) throw cli::UsageError("unclosed '{' in template '" + text + "'");
        std::string name = text.substr(i + 1, close - i - 1);
        Piece piece;
        for (const auto& keyed : kKeyed)
            if (name.compare(0, std::strlen(keyed.prefix), keyed.prefix) == 0) {
                piece.text = name.substr(std::strlen(keyed.prefix));
                piece.pairs = keyed.pairs;
                piece.pairSeparator = keyed.separator;
            }
        if (!piece.pairs) piece.get = component(name).get;
        pieces.push_back(piece);
        pieces.emplace_back();
        i = close;
    }
    return pieces;
}

std::string fill(const std::vector<Piece>& pieces, const std::string& url, bool decode) {
    std::string out;
    for (const Piece& piece : pieces) {
        if (piece.get) {
            out += piece.get(url, decode);
        } else if (piece.pairs) {
            std::map<std::string, std::string> pairs = piece.pairs(url, decode, piece.pairSeparator, '=');
            auto found = pairs.find(piece.text);
            if (found != pairs.end()) out += found->second;
        } else {
            out += piece.text;
        }
    }
    return out;
}

int get(cli::Arguments& args, cli::OutputBuffer& out) {
    std::map<std::string, bool> flags = {{"--decode", false}};
    UrlList urls;
    urls.given = operands(args, flags, &urls.file);
    if (urls.given.empty()) throw cli::UsageError("no component given");
    std::string what = urls.given.front();
    urls.given.erase(urls.given.begin());
    bool decode = flags["--decode"];
    if (what.find_first_of("{}") == std::string::npos) {  // one component: the common case, kept lean
        Getter get = component(what).get;
        urls.each([&](const std::string& url) { writeLine(out, get(url, decode)); });
    } else {
        std::vector<Piece> pieces = parseTemplate(what);
        urls.each([&](const std::string& url) { writeLine(out, fill(pieces, url, decode)); });
    }
    return cli::Success;
}

// What --append adds: a path segment after one '/', or a query pair after '&'.
std::string appended(std::string url, const std::string& change, bool encode) {
    std::size_t equals = change.find('=');
    std::string where = change.substr(0, equals), value = equals == std::string::npos ? "" : change.substr(equals + 1);
    if (where == "path") {
        std::string path = ktbase::url_path(url, false);
        while (!path.empty() && path.back() == '/') path.pop_back();
        std::size_t first = value.find_first_not_of('/');
        value = first == std::string::npos ? "" : value.substr(first);
        return ktbase::url_new_path(url, path + "/" + (encode ? ktbase::url_encode(value, true) : value), false);
    }
    std::size_t kv = value.find('=');
    if (where != "query" || kv == std::string::npos)
        throw cli::UsageError("option --append takes path=SEGMENT or query=KEY=VALUE, not '" + change + "'");
    if (encode)
        value = ktbase::url_encode(value.substr(0, kv), true) + "=" + ktbase::url_encode(value.substr(kv + 1), true);
    std::string query = ktbase::url_query(url, false);
    return ktbase::url_new_query(url, query.empty() ? value : query + "&" + value, false);
}

// The query with the pairs whose decoded key matches a pattern of `trims`
// removed, then, with `sort`, the others ordered by key (stably).
std::string trimmedQuery(const std::string& query, const std::vector<std::string>& trims, bool sort) {
    struct Pair {
        std::string_view text, key;
    };
    std::vector<Pair> pairs;
    for (std::size_t at = 0; at <= query.size();) {
        std::size_t end = std::min(query.find('&', at), query.size());
        std::string_view text(query.data() + at, end - at);
        Pair pair{text, text.substr(0, text.find('='))};
        std::string key = trims.empty() ? "" : ktbase::url_decode(std::string(pair.key));
        auto matches = [&](const std::string& glob) { return ::fnmatch(glob.c_str(), key.c_str(), 0) == 0; };
        if (std::none_of(trims.begin(), trims.end(), matches)) pairs.push_back(pair);
        at = end + 1;
    }
    if (sort) std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) out.append(i ? "&" : "").append(pairs[i].text);
    return out;
}

int set(cli::Arguments& args, cli::OutputBuffer& out) {
    std::map<std::string, bool> flags = {{"--encode", false}, {"--sort-query", false}};
    std::map<std::string, std::vector<std::string>> valued = {{"--append", {}}, {"--trim", {}}};
    std::vector<std::pair<const Component*, std::string>> changes;
    UrlList urls;
    for (const std::string& arg : operands(args, flags, &urls.file, &valued)) {
        std::size_t equals = arg.find('=');
        bool isChange = urls.given.empty() && equals != std::string::npos &&
                        arg.find_first_of(":/") > equals;
        if (isChange) changes.emplace_back(&component(arg.substr(0, equals)), arg.substr(equals + 1));
        else urls.given.push_back(arg);
    }
    const std::vector<std::string>& appends = valued["--append"];
    std::vector<std::string> trims;
    for (const std::string& trim : valued["--trim"]) {
        if (trim.compare(0, 6, "query=") != 0)
            throw cli::UsageError("option --trim takes query=GLOB, not '" + trim + "'");
        trims.push_back(trim.substr(6));
    }
    bool encode = flags["--encode"], sortQuery = flags["--sort-query"];
    if (changes.empty() && appends.empty() && trims.empty() && !sortQuery)
        throw cli::UsageError("no COMPONENT=VALUE, --append, --trim or --sort-query given");
    urls.each([&](std::string url) {
        for (const auto& [c, value] : changes) url = c->set(url, value, encode);
        for (const std::string& change : appends) url = appended(url, change, encode);
        if (!trims.empty() || sortQuery) {
            std::string query = ktbase::url_query(url, false);
            std::string changed = trimmedQuery(query, trims, sortQuery);
            if (changed != query) ktbase::url_set_query(url, changed, false);
        }
        writeLine(out, url);
    });
    return cli::Success;
}

int resolve(cli::Arguments& args, cli::OutputBuffer& out) {
    std::map<std::string, bool> flags;
    UrlList refs;
    refs.given = operands(args, flags, &refs.file);
    if (refs.given.empty()) throw cli::UsageError("no BASE given");
    const urlref::UrlParts base = urlref::UrlParts::read(refs.given.front());
    if (!base.scheme || base.scheme->empty())
        throw cli::UsageError("the base '" + refs.given.front() + "' has no scheme");
    refs.given.erase(refs.given.begin());
    refs.each([&](const std::string& ref) { writeLine(out, urlref::resolve(base, urlref::UrlParts::read(ref))); });
    return cli::Success;
}

int normalize(cli::Arguments& args, cli::OutputBuffer& out) {
    std::map<std::string, bool> flags;
    UrlList urls;
    urls.given = operands(args, flags, &urls.file);
    urls.each([&](const std::string& url) { writeLine(out, urlref::normalize(url)); });
    return cli::Success;
}

int check(cli::Arguments& args, cli::OutputBuffer&) {
    std::map<std::string, bool> flags;
    UrlList urls;
    urls.given = operands(args, flags, &urls.file);
    urls.each([](const std::string& url) {
        std::size_t bad = uricheck::firstBadByte(url);
        if (bad == std::string_view::npos) return;
        throw cli::RunError("'" + url + "' is not a URI: " + (bad < url.size() ? "bad byte" : "unexpected end") +
                            " at offset " + std::to_string(bad));
    });
    return cli::Success;
}

char separator(cli::Arguments& args, const std::string& name) {
    std::string text = args.value(name);
    if (text.size() != 1) throw cli::UsageError("option " + name + " takes one character");
    return text[0];
}

int query(cli::Arguments& args, cli::OutputBuffer& out) {
    using Reader = void (*)(std::map<std::string, std::string>&, const std::string&, bool, char, char);
    Reader read = ktbase::url_query_kvmap;
    bool decode = false;
    char pair = 0, kv = '=';
    UrlList urls;
    while (!args.empty()) {
        std::string arg = args.take();
        if (arg == "--params") read = ktbase::url_params_kvmap, pair = pair ? pair : ';';
        else if (arg == "--fragment") read = ktbase::url_fragment_kvmap;
        else if (arg == "--decode") decode = true;
        else if (arg == "--pair") pair = separator(args, arg);
        else if (arg == "--kv") kv = separator(args, arg);
        else if (arg == "--url-file") urls.file = args.value(arg);
        else if (arg.size() > 1 && arg[0] == '-') cli::unknownOption(arg);
        else urls.given.push_back(arg);
    }
    urls.each([&](const std::string& url) {
        std::map<std::string, std::string> pairs;
        read(pairs, url, decode, pair ? pair : '&', kv);
        for (const auto& [key, value] : pairs) {
            out.write(key);
            out.put('=');
            writeLine(out, value);
        }
    });
    return cli::Success;
}

// Applies `convert` to each argument, or to each line of standard input when
// there is none or the only one is "-".
template <class Convert>
int convertTexts(const std::vector<std::string>& texts, cli::OutputBuffer& out, Convert convert) {
    if (texts.empty() || (texts.size() == 1 && texts[0] == "-")) {
        cli::LineReader lines("-");
        for (std::string_view line; lines.next(line);) writeLine(out, convert(std::string(line)));
    } else {
        for (const std::string& text : texts) writeLine(out, convert(text));
    }
    return cli::Success;
}

int encode(cli::Arguments& args, cli::OutputBuffer& out) {
    std::map<std::string, bool> flags = {{"--slashes", false}};
    std::vector<std::string> texts = operands(args, flags);
    bool slashes = flags["--slashes"];
    return convertTexts(texts, out, [slashes](const std::string& t) { return ktbase::url_encode(t, slashes); });
}

int decode(cli::Arguments& args, cli::OutputBuffer& out) {
    std::map<std::string, bool> flags;
    return convertTexts(operands(args, flags), out, ktbase::url_decode);
}

}  // namespace

int runUrl(cli::Arguments& args) {
    if (args.empty()) throw cli::UsageError("no subcommand given");
    std::string sub = args.take();
    if (cli::isHelp(sub) || (!args.empty() && cli::isHelp(args.peek()))) {
        std::fputs(kUsage, stdout);
        return cli::Success;
    }
    struct Sub {
        const char* name;
        int (*run)(cli::Arguments&, cli::OutputBuffer&);
    };
    static const Sub subs[] = {{"split", split},   {"get", get},         {"set", set},
                               {"query", query},   {"encode", encode},   {"decode", decode},
                               {"resolve", resolve}, {"normalize", normalize}, {"check", check}};
    for (const Sub& s : subs)
        if (sub == s.name) {
            cli::OutputBuffer out;
            try {
                int status = s.run(args, out);
                out.flush();
                return status;
            } catch (const cli::RunError&) {
                out.flush();  // what came before the failure
                throw;
            }
        }
    throw cli::UsageError("unknown subcommand '" + sub + "'");
}
