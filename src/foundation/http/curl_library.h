// SPDX-License-Identifier: GPL-3.0-or-later
// libcurl, loaded at run time rather than linked: the library and the twenty it pulls in (TLS,
// LDAP, SSH, ...) would otherwise be mapped and initialised before the client's first line runs,
// on the way to its first window. It is loaded once, on the network thread, by its first request,
// and initialised there (curl_global_init) before any handle is made. The functions' types are
// those of curl's own header.
#pragma once

#include <QString>
#include <curl/curl.h>

namespace ravik::curlLibrary {

struct Functions {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
};

// Loads and initialises the library at the first call, which waits for it; later calls return at
// once. Null when it could not be loaded: `error` then gets the loader's words.
const Functions *load(QString *error = nullptr);

// The loaded library's functions; only after load() gave them.
const Functions &functions();

} // namespace ravik::curlLibrary

namespace ravik {
inline const curlLibrary::Functions &curl() {
    return curlLibrary::functions();
}
} // namespace ravik
