// kt url: take URLs apart, read their key/value pairs, change components,
// percent-encode and decode.
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "kt/url.h"

namespace {

const char kUsage[] =
    "usage: kt url split [--json] [--decode] URL...\n"
    "       kt url get COMPONENT [--decode] URL...\n"
    "       kt url set [--encode] COMPONENT=VALUE... URL...\n"
    "       kt url query [--params | --fragment] [--decode] [--pair C] [--kv C] URL...\n"
    "       kt url encode [--slashes] [TEXT... | -]\n"
    "       kt url decode [TEXT... | -]\n"
    "\n"
    "Components, in the order they appear:\n"
    "  scheme://domain;user:password@host:service/path;params?query#fragment\n"
    "  and authority (domain;user:password@host:service as a whole).\n"
    "\n"
    "  split     print every component of each URL, one 'name: value' line each\n"
    "            (a blank line between URLs), or a JSON array with --json\n"
    "  get       print one component of each URL, one line per URL\n"
    "  set       print each URL with the components changed, in the order given\n"
    "  query     print the key/value pairs of the query (or params, or fragment)\n"
    "            as 'key=value' lines, sorted by key\n"
    "  encode    percent-encode each TEXT (or each line of standard input)\n"
    "  decode    percent-decode each TEXT (or each line of standard input)\n"
    "\n"
    "  --decode      percent-decode what is printed\n"
    "  --encode      percent-encode the new values (every '/' too, but in a path)\n"
    "  --json        JSON output for split\n"
    "  --params      query: read the params (pairs separated by ';' by default)\n"
    "  --fragment    query: read the fragment\n"
    "  --pair C      query: the pair separator (default '&', ';' with --params)\n"
    "  --kv C        query: the key/value separator (default '=')\n"
    "  --slashes     encode: escape every '/' (by default the first of a run stays)\n"
    "  -h, --help    print this help\n"
    "\n"
    "Exit status: 0 on success, 1 on bad usage, 2 when reading or writing fails.\n";

using Getter = std::string (*)(const std::string&, bool);
using Setter = std::string (*)(const std::string&, const std::string&, bool);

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

// A JSON string literal: quotes, backslashes and control bytes escaped; other
// bytes pass through as they are.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Reads the flags in `flags` wherever they stand; returns the other arguments.
std::vector<std::string> operands(cli::Arguments& args, std::map<std::string, bool>& flags) {
    std::vector<std::string> rest;
    while (!args.empty()) {
        std::string arg = args.take();
        auto flag = flags.find(arg);
        if (flag != flags.end()) flag->second = true;
        else if (arg.size() > 1 && arg[0] == '-') throw cli::UsageError("unknown option '" + arg + "'");
        else rest.push_back(arg);
    }
    return rest;
}

std::vector<std::string> needUrls(std::vector<std::string> urls) {
    if (urls.empty()) throw cli::UsageError("no URL given");
    return urls;
}

int split(cli::Arguments& args) {
    std::map<std::string, bool> flags = {{"--json", false}, {"--decode", false}};
    std::vector<std::string> urls = needUrls(operands(args, flags));
    bool json = flags["--json"], decode = flags["--decode"];
    if (json) std::cout << "[";
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (json) {
            std::cout << (i ? ",\n " : "\n ") << "{\"url\": " << jsonString(urls[i]);
            for (const Component& c : kComponents)
                std::cout << ", " << jsonString(c.name) << ": " << jsonString(c.get(urls[i], decode));
            std::cout << "}";
        } else {
            if (i) std::cout << "\n";
            for (const Component& c : kComponents) std::cout << c.name << ": " << c.get(urls[i], decode) << "\n";
        }
    }
    if (json) std::cout << "\n]\n";
    return cli::Success;
}

int get(cli::Arguments& args) {
    std::map<std::string, bool> flags = {{"--decode", false}};
    std::vector<std::string> rest = operands(args, flags);
    if (rest.empty()) throw cli::UsageError("no component given");
    const Component& c = component(rest.front());
    rest.erase(rest.begin());
    for (const std::string& url : needUrls(rest)) std::cout << c.get(url, flags["--decode"]) << "\n";
    return cli::Success;
}

int set(cli::Arguments& args) {
    std::map<std::string, bool> flags = {{"--encode", false}};
    std::vector<std::pair<const Component*, std::string>> changes;
    std::vector<std::string> urls;
    for (const std::string& arg : operands(args, flags)) {
        std::size_t equals = arg.find('=');
        bool isChange = urls.empty() && equals != std::string::npos &&
                        arg.find_first_of(":/") > equals;
        if (isChange) changes.emplace_back(&component(arg.substr(0, equals)), arg.substr(equals + 1));
        else urls.push_back(arg);
    }
    if (changes.empty()) throw cli::UsageError("no COMPONENT=VALUE given");
    for (std::string url : needUrls(urls)) {
        for (const auto& [c, value] : changes) url = c->set(url, value, flags["--encode"]);
        std::cout << url << "\n";
    }
    return cli::Success;
}

char separator(cli::Arguments& args, const std::string& name) {
    std::string text = args.value(name);
    if (text.size() != 1) throw cli::UsageError("option " + name + " takes one character");
    return text[0];
}

int query(cli::Arguments& args) {
    using Reader = void (*)(std::map<std::string, std::string>&, const std::string&, bool, char, char);
    Reader read = ktbase::url_query_kvmap;
    bool decode = false;
    char pair = 0, kv = '=';
    std::vector<std::string> urls;
    while (!args.empty()) {
        std::string arg = args.take();
        if (arg == "--params") read = ktbase::url_params_kvmap, pair = pair ? pair : ';';
        else if (arg == "--fragment") read = ktbase::url_fragment_kvmap;
        else if (arg == "--decode") decode = true;
        else if (arg == "--pair") pair = separator(args, arg);
        else if (arg == "--kv") kv = separator(args, arg);
        else if (arg.size() > 1 && arg[0] == '-') throw cli::UsageError("unknown option '" + arg + "'");
        else urls.push_back(arg);
    }
    for (const std::string& url : needUrls(urls)) {
        std::map<std::string, std::string> pairs;
        read(pairs, url, decode, pair ? pair : '&', kv);
        for (const auto& [key, value] : pairs) std::cout << key << "=" << value << "\n";
    }
    return cli::Success;
}

// Applies `convert` to each argument, or to each line of standard input when
// there is none or the only one is "-".
template <class Convert>
int convertTexts(const std::vector<std::string>& texts, Convert convert) {
    if (texts.empty() || (texts.size() == 1 && texts[0] == "-")) {
        std::string line;
        while (std::getline(std::cin, line)) std::cout << convert(line) << "\n";
        if (std::cin.bad()) throw cli::RunError("read failed");
    } else {
        for (const std::string& text : texts) std::cout << convert(text) << "\n";
    }
    return cli::Success;
}

int encode(cli::Arguments& args) {
    std::map<std::string, bool> flags = {{"--slashes", false}};
    std::vector<std::string> texts = operands(args, flags);
    bool slashes = flags["--slashes"];
    return convertTexts(texts, [slashes](const std::string& t) { return ktbase::url_encode(t, slashes); });
}

int decode(cli::Arguments& args) {
    std::map<std::string, bool> flags;
    return convertTexts(operands(args, flags), ktbase::url_decode);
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
        int (*run)(cli::Arguments&);
    };
    static const Sub subs[] = {{"split", split}, {"get", get},       {"set", set},
                               {"query", query}, {"encode", encode}, {"decode", decode}};
    for (const Sub& s : subs)
        if (sub == s.name) {
            int status = s.run(args);
            std::cout.flush();
            if (!std::cout) cli::writeFailed("write failed");
            return status;
        }
    throw cli::UsageError("unknown subcommand '" + sub + "'");
}
