// Takes a URL apart, reads its query as key/value pairs, and changes some of
// its components without touching the other bytes.
#include <kt/url.h>

#include <cstdio>
#include <map>
#include <string>

int main(int argc, char** argv) {
    std::string url = argc > 1 ? argv[1] : "rtsp://viewer:s%40fe@camera.local:8554/live/main?profile=hd&audio=on#start";

    // Getters return one component each; `true` percent-decodes it.
    std::printf("host     %s\n", ktbase::url_host(url, false).c_str());
    std::printf("service  %s\n", ktbase::url_service(url, false).c_str());
    std::printf("password %s (decoded)\n", ktbase::url_password(url, true).c_str());
    std::printf("path     %s\n", ktbase::url_path(url, false).c_str());

    // The query as a sorted map of pairs.
    std::map<std::string, std::string> query = ktbase::url_query_kvmap(url, true, '&', '=');
    for (const auto& [key, value] : query) std::printf("query    %s = %s\n", key.c_str(), value.c_str());

    // Change components in place. An empty value removes a component with
    // its delimiters; `true` percent-encodes the new value first.
    query["profile"] = "sd";
    ktbase::url_set_query(url, query, false, '&', '=');
    ktbase::url_set_password(url, "", false);
    ktbase::url_set_service(url, "554", false);
    ktbase::url_set_fragment(url, "", false);
    ktbase::url_set_path(url, "/live/second stream", true);
    std::printf("changed  %s\n", url.c_str());

    // url_new_X leaves its argument alone and returns the changed copy.
    std::string local = ktbase::url_new_host(url, "127.0.0.1", false);
    std::printf("copy     %s\n", local.c_str());

    bool expected = argc > 1 || url == "rtsp://viewer@camera.local:554/live/second%20stream?audio=on&profile=sd";
    return expected ? 0 : 1;
}
