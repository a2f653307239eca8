/// \file kt/url.h - free functions that read, percent-encode and change URL texts.
///
///     scheme://domain;user:password@host:service/path;params?query#fragment
///     \____/   \_______________________________/\___/ \____/ \___/ \______/
///     scheme               authority            path  params query fragment
///              \____/ \__/ \______/ \__/ \_____/
///              domain user password host service
///
/// A URL is a plain std::string of bytes; there is no URL object. Every call
/// scans the text from its start, finds the one component it is asked about
/// and returns it, or replaces it in place. (Each thread keeps where the
/// delimiters lie in the last URL of up to 256 bytes that it read, so the
/// getters of several components of one URL, called in a row, find them
/// once; the text is compared first, so a changed URL is scanned anew.) The
/// splitting is lax on purpose:
/// no text is rejected, nothing is validated, case-folded or normalised, and
/// the first delimiter that fits wins:
///
/// - the scheme runs up to the first ":" that comes before any "/" and before
///   the first "#" ("host:80/x" has the scheme "host"; "/a:b" has none);
/// - an authority exists only when "//" follows the scheme (or starts the
///   text). It ends at its first "/"; but when an "@" comes first, at the
///   first "/", ";" or "?" after the "@"; and with neither "@" nor "/", at the
///   first ";" or "?" (or at the fragment or the end). So "s://h?x=/y" has the
///   authority "h?x=" and the path "/y"; and when that end lies in the
///   fragment the authority is empty ("s://host#a/b" has the path "host");
/// - the userinfo runs up to the authority's first "@"; within it the domain
///   runs up to the first ";" and the password follows the first ":"; the
///   service follows the first ":" of the host-and-port (no "[::1]" form);
/// - only the first "#" counts: "x#y#z" has the fragment "y#z".
///
/// An absent component and an empty one read the same: as "".
///
/// Percent-encoding (RFC 3986 section 2.1) writes "%" and two lower-case hex
/// digits for every byte but the letters, the digits and ! ' ( ) * - . _ (so
/// "~" is escaped too) and, on request, "/". A space always becomes "%20",
/// never "+", and decoding leaves "+" as it is. "@" is written "%40", so an
/// encoded user name never splits the userinfo; the splitting only ever looks
/// at raw delimiters, so "%40", "%3a" or "%2f" in a component stay data and
/// come out as "@", ":" or "/" only from a getter asked to decode. "%00" is
/// never decoded (it stays the three bytes "%00").
///
/// "Throws nothing." below means: the function rejects no input and throws
/// nothing of its own; only std::bad_alloc, when a result cannot be
/// allocated, can leave it. All functions are safe to call from any number of
/// threads at once, as long as a string being changed in place is not shared.
#pragma once

#include <map>
#include <string>

#include "kt/KTExport.h"

namespace ktbase {

// ---------------------------------------------------------------------------
/// \name Percent-encoding (RFC 3986 sections 2.1, 2.3)
///@{

/// Returns `text` with every byte but the unreserved ones (letters, digits
/// and !'()*-._) written as "%" and two lower-case hex digits. With
/// `escape_all_slashes` false, the first "/" of each run of slashes stays and
/// the others are escaped; with it true every "/" becomes "%2f".
///
///     url_encode("a b/~//c", false) == "a%20b/%7e/%2fc"
///
/// Throws nothing.
KT_API std::string url_encode(const std::string& text, bool escape_all_slashes);

/// Returns `text` with each "%" and two hex digits replaced by the byte they
/// stand for. Nothing is validated: a byte that is not a hex digit counts as 0
/// ("%4z" gives "@"). An escape whose value is 0 ("%00", "%zz") stays as it is,
/// as does a "%" among the last two bytes; "+" stays "+".
///
///     url_decode("a%20b+c%41") == "a b+cA"
///
/// Throws nothing.
KT_API std::string url_decode(const std::string& text);

///@}

// ---------------------------------------------------------------------------
/// \name Components (RFC 3986 section 3)
/// Each getter returns the component without its delimiters; with `decode`
/// true its escapes are decoded as by url_decode(). A missing component is
/// returned as "".
///@{

/// Returns the scheme: the text before the first ":" that precedes any "/"
/// and "#" (RFC 3986 section 3.1; the case is kept).
///
///     url_scheme("rtsp://cam:554/live", false) == "rtsp"
///
/// Throws nothing.
KT_API std::string url_scheme(const std::string& url, bool decode);

/// Returns the authority: what follows the "//" up to its end (see the top of
/// this header), userinfo and service included (RFC 3986 section 3.2).
///
///     url_authority("http://u:p@h:8080/x?q", false) == "u:p@h:8080"
///
/// Throws nothing.
KT_API std::string url_authority(const std::string& url, bool decode);

/// Returns the path: what lies between the authority (or the scheme's ":",
/// or the start) and the first ";", "?" or "#" after it, with its leading "/"
/// (RFC 3986 section 3.3).
///
///     url_path("http://h/a%20b;p?q#f", true) == "/a b"
///
/// Throws nothing.
KT_API std::string url_path(const std::string& url, bool decode);

/// Returns the params: what follows the ";" that ends the path, up to the
/// query or the fragment (the path parameters of RFC 3986 section 3.3).
///
///     url_params("ftp://h/file;type=i?x", false) == "type=i"
///
/// Throws nothing.
KT_API std::string url_params(const std::string& url, bool decode);

/// Returns the query: what follows the "?" after the authority, up to the
/// "#" or the end (RFC 3986 section 3.4).
///
///     url_query("http://h/p?a=1&b=2#f", false) == "a=1&b=2"
///
/// Throws nothing.
KT_API std::string url_query(const std::string& url, bool decode);

/// Returns the fragment: everything after the first "#" (RFC 3986
/// section 3.5).
///
///     url_fragment("http://h/p#x#y", false) == "x#y"
///
/// Throws nothing.
KT_API std::string url_fragment(const std::string& url, bool decode);

/// Returns the domain: the userinfo up to its first ";", or "" when the
/// userinfo has no ";". (A Windows-network convention in front of the user of
/// RFC 3986 section 3.2.1; it has nothing to do with the host's name.)
///
///     url_domain("smb://WORK;bob:pw@srv/share", false) == "WORK"
///
/// Throws nothing.
KT_API std::string url_domain(const std::string& url, bool decode);

/// Returns the user: the userinfo after the domain's ";" (or from its
/// start) up to the first ":" (RFC 3986 section 3.2.1).
///
///     url_user("ftp://bob%40home:pw@h/", true) == "bob@home"
///
/// Throws nothing.
KT_API std::string url_user(const std::string& url, bool decode);

/// Returns the password: the userinfo after the first ":" that follows the
/// domain (RFC 3986 section 3.2.1, which discourages putting one there).
///
///     url_password("ftp://bob:pw@h/", false) == "pw"
///
/// Throws nothing.
KT_API std::string url_password(const std::string& url, bool decode);

/// Returns the host: the authority after the userinfo's "@", up to the first
/// ":" (RFC 3986 section 3.2.2; an IPv6 "[::1]" is cut at its first ":").
///
///     url_host("http://u@example.org:8080/", false) == "example.org"
///
/// Throws nothing.
KT_API std::string url_host(const std::string& url, bool decode);

/// Returns the service: the port, by number or by name, after the first ":"
/// of the host-and-port (RFC 3986 section 3.2.3).
///
///     url_service("rtsp://cam:554/live", false) == "554"
///
/// Throws nothing.
KT_API std::string url_service(const std::string& url, bool decode);

///@}

// ---------------------------------------------------------------------------
/// \name Key/value maps of the query, params or fragment (RFC 3986 section 3.4)
/// The component (taken undecoded) is cut into pairs at each `pair_separator`
/// and each pair into key and value at its first `key_value_separator`; with
/// `decode` true key and value are then decoded, so escaped separators ("%26",
/// "%3d") survive as data. A key seen again replaces the earlier value; empty
/// pairs are kept under the key "" ("a=1&&b" holds "" -> ""). A zero
/// `key_value_separator` makes the whole component one key.
///@{

/// Adds the query's pairs to `map`, replacing the values of keys it already
/// holds and keeping its other entries.
///
///     url_query_kvmap(m, "http://h/?a=1&b=x%20y", true, '&', '=');  // m["b"] == "x y"
///
/// Throws nothing; if std::bad_alloc interrupts it, the pairs added so far stay.
KT_API void url_query_kvmap(std::map<std::string, std::string>& map, const std::string& url,
                            bool decode, char pair_separator, char key_value_separator);

/// Adds the params' pairs to `map`, as url_query_kvmap() does.
///
///     url_params_kvmap(m, "ftp://h/f;type=i", false, ';', '=');  // m["type"] == "i"
///
/// Throws nothing; if std::bad_alloc interrupts it, the pairs added so far stay.
KT_API void url_params_kvmap(std::map<std::string, std::string>& map, const std::string& url,
                             bool decode, char pair_separator, char key_value_separator);

/// Adds the fragment's pairs to `map`, as url_query_kvmap() does.
///
///     url_fragment_kvmap(m, "http://h/#t=10&u=2", false, '&', '=');  // m["t"] == "10"
///
/// Throws nothing; if std::bad_alloc interrupts it, the pairs added so far stay.
KT_API void url_fragment_kvmap(std::map<std::string, std::string>& map, const std::string& url,
                               bool decode, char pair_separator, char key_value_separator);

/// Returns a new map of the query's pairs.
///
///     url_query_kvmap("http://h/?a=1&a=2", false, '&', '=') == {{"a", "2"}}
///
/// Throws nothing.
KT_API std::map<std::string, std::string> url_query_kvmap(const std::string& url, bool decode,
                                                          char pair_separator,
                                                          char key_value_separator);

/// Returns a new map of the params' pairs.
///
///     url_params_kvmap("s://h/p;a=1;b", false, ';', '=') == {{"a", "1"}, {"b", ""}}
///
/// Throws nothing.
KT_API std::map<std::string, std::string> url_params_kvmap(const std::string& url, bool decode,
                                                           char pair_separator,
                                                           char key_value_separator);

/// Returns a new map of the fragment's pairs.
///
///     url_fragment_kvmap("s://h/#k:v", false, '&', ':') == {{"k", "v"}}
///
/// Throws nothing.
KT_API std::map<std::string, std::string> url_fragment_kvmap(const std::string& url, bool decode,
                                                             char pair_separator,
                                                             char key_value_separator);

///@}

// ---------------------------------------------------------------------------
/// \name Replacing a component
/// Each url_set_X changes `url` in place and returns it; each url_new_X
/// returns a changed copy and leaves `url` alone. Only the bytes of the
/// component and of the delimiters it needs change: a missing component is
/// inserted with its delimiters, and an empty `value` removes the component
/// together with them. With `encode` true the value is first percent-encoded
/// by url_encode(), every "/" escaped except in a path (where only repeated
/// slashes are); with it false the value goes in as it is, delimiters and all.
///@{

/// Replaces the scheme (RFC 3986 section 3.1), adding its ":" when missing;
/// "" removes it with its ":".
///
///     url_set_scheme(u = "//h/p", "http", false);  // u == "http://h/p"
///
/// Throws nothing.
KT_API std::string& url_set_scheme(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_scheme(). Throws nothing.
KT_API std::string url_new_scheme(const std::string& url, const std::string& value, bool encode);

/// Replaces the authority (RFC 3986 section 3.2), adding its "//" when missing
/// and a "/" in front of text after it that would otherwise join it; ""
/// removes it with its "//".
///
///     url_set_authority(u = "s:path", "host", false);  // u == "s://host/path"
///
/// Throws nothing.
KT_API std::string& url_set_authority(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_authority(). Throws nothing.
KT_API std::string url_new_authority(const std::string& url, const std::string& value, bool encode);

/// Replaces the path (RFC 3986 section 3.3), adding a leading "/" after an
/// authority when the value has none; "" removes the path alone.
///
///     url_set_path(u = "s://h?q", "a b", true);  // u == "s://h/a%20b?q"
///
/// Throws nothing.
KT_API std::string& url_set_path(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_path(). Throws nothing.
KT_API std::string url_new_path(const std::string& url, const std::string& value, bool encode);

/// Replaces the params, adding their ";" at the end of the path when
/// missing; "" removes them with their ";".
///
///     url_set_params(u = "s://h/x?q", "a=1", false);  // u == "s://h/x;a=1?q"
///
/// Throws nothing.
KT_API std::string& url_set_params(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_params(). Throws nothing.
KT_API std::string url_new_params(const std::string& url, const std::string& value, bool encode);

/// Replaces the query (RFC 3986 section 3.4), adding its "?" in front of the
/// fragment or at the end when missing; "" removes it with its "?".
///
///     url_set_query(u = "s://h/p#f", "a=1", false);  // u == "s://h/p?a=1#f"
///
/// Throws nothing.
KT_API std::string& url_set_query(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_query(). Throws nothing.
KT_API std::string url_new_query(const std::string& url, const std::string& value, bool encode);

/// Replaces the fragment (RFC 3986 section 3.5), adding its "#" at the end
/// when missing; "" removes it with its "#".
///
///     url_set_fragment(u = "s://h/p", "top", false);  // u == "s://h/p#top"
///
/// Throws nothing.
KT_API std::string& url_set_fragment(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_fragment(). Throws nothing.
KT_API std::string url_new_fragment(const std::string& url, const std::string& value, bool encode);

///@}

/// \name Replacing a component by key/value pairs
/// The map forms write the map's pairs in ascending key order, joined by the
/// separators: a key with an empty value is written alone ("k"), an empty key
/// with a value as "=v", and an empty key with an empty value not at all, so
/// an empty map removes the component. With `encode` true each key and value
/// is encoded with every "/" escaped. The text is then set as by the text
/// forms without encoding it again, except by url_set_params(), which encodes
/// the joined text once more as a whole, separators included ({a: 1} gives
/// "a%3d1"); url_new_params() does not.
///@{

/// Replaces the params by the pairs of `map`, then encodes the whole params
/// text once more (see the notes on the map forms above).
///
///     url_set_params(u = "s://h/p", {{"a", "1"}}, false, '&', '=');  // u == "s://h/p;a%3d1"
///
/// Throws nothing.
KT_API std::string& url_set_params(std::string& url, const std::map<std::string, std::string>& map,
                                   bool encode, char pair_separator, char key_value_separator);
/// Returns a copy of `url` whose params are the pairs of `map`, not encoded
/// again as a whole (unlike url_set_params()).
///
///     url_new_params("s://h/p", {{"a", "1"}}, false, '&', '=') == "s://h/p;a=1"
///
/// Throws nothing.
KT_API std::string url_new_params(const std::string& url,
                                  const std::map<std::string, std::string>& map, bool encode,
                                  char pair_separator, char key_value_separator);

/// Replaces the query by the pairs of `map`.
///
///     url_set_query(u = "s://h/p", {{"a", "1"}, {"b", "x y"}}, true, '&', '=');
///     // u == "s://h/p?a=1&b=x%20y"
///
/// Throws nothing.
KT_API std::string& url_set_query(std::string& url, const std::map<std::string, std::string>& map,
                                  bool encode, char pair_separator, char key_value_separator);
/// Returns a copy of `url` changed by url_set_query() with a map. Throws nothing.
KT_API std::string url_new_query(const std::string& url,
                                 const std::map<std::string, std::string>& map, bool encode,
                                 char pair_separator, char key_value_separator);

/// Replaces the fragment by the pairs of `map`.
///
///     url_set_fragment(u = "s://h/p", {{"t", "10"}}, false, '&', '=');  // u == "s://h/p#t=10"
///
/// Throws nothing.
KT_API std::string& url_set_fragment(std::string& url,
                                     const std::map<std::string, std::string>& map, bool encode,
                                     char pair_separator, char key_value_separator);
/// Returns a copy of `url` changed by url_set_fragment() with a map. Throws nothing.
KT_API std::string url_new_fragment(const std::string& url,
                                    const std::map<std::string, std::string>& map, bool encode,
                                    char pair_separator, char key_value_separator);

///@}

// ---------------------------------------------------------------------------
/// \name Replacing a part of the authority (RFC 3986 section 3.2)
/// Each adds exactly the delimiters its part needs ("//" in front of a new
/// authority, "@" after a userinfo, ":" before a service or a password, ";"
/// after a domain) and takes them away again when set to "". With `encode`
/// true the value is first encoded with every "/" (and every "@", ":", ";")
/// escaped.
///
/// Two results may surprise: removing the only part of a userinfo can leave a
/// bare "@" (":pw@h" without its password is "@h"), and setting any part to ""
/// on an empty authority ("s:///p") removes the "//" ("s:/p").
///@{

/// Replaces the host (RFC 3986 section 3.2.2); "" removes it, and a bare host
/// goes with its "//".
///
///     url_set_host(u = "s:/p", "h", false);  // u == "s://h/p"
///
/// Throws nothing.
KT_API std::string& url_set_host(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_host(). Throws nothing.
KT_API std::string url_new_host(const std::string& url, const std::string& value, bool encode);

/// Replaces the service, the port (RFC 3986 section 3.2.3), adding its ":"
/// when missing; "" removes it with its ":".
///
///     url_set_service(u = "s://h/p", "80", false);  // u == "s://h:80/p"
///
/// Throws nothing.
KT_API std::string& url_set_service(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_service(). Throws nothing.
KT_API std::string url_new_service(const std::string& url, const std::string& value, bool encode);

/// Replaces the domain in front of the user, adding its ";" (and an "@"
/// when there was no userinfo) when missing; "" removes it with its ";".
///
///     url_set_domain(u = "s://u@h/p", "d", false);  // u == "s://d;u@h/p"
///
/// Throws nothing.
KT_API std::string& url_set_domain(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_domain(). Throws nothing.
KT_API std::string url_new_domain(const std::string& url, const std::string& value, bool encode);

/// Replaces the user (RFC 3986 section 3.2.1), adding the userinfo's "@" when
/// missing; "" removes it, with the "@" when the userinfo held nothing else.
///
///     url_set_user(u = "s://h/p", "a b@c", true);  // u == "s://a%20b%40c@h/p"
///
/// Throws nothing.
KT_API std::string& url_set_user(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_user(). Throws nothing.
KT_API std::string url_new_user(const std::string& url, const std::string& value, bool encode);

/// Replaces the password (RFC 3986 section 3.2.1), adding its ":" and the
/// userinfo's "@" when missing; "" removes it with its ":" (the "@" stays).
///
///     url_set_password(u = "s://u@h/p", "sec", false);  // u == "s://u:sec@h/p"
///
/// Throws nothing.
KT_API std::string& url_set_password(std::string& url, const std::string& value, bool encode);
/// Returns a copy of `url` changed by url_set_password(). Throws nothing.
KT_API std::string url_new_password(const std::string& url, const std::string& value, bool encode);

///@}

}  // namespace ktbase
