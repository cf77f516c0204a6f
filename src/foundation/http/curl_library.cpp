// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/http/curl_library.h"

#include <dlfcn.h>
#include <mutex>

namespace ravik::curlLibrary {

namespace {

// Opens libcurl with the dynamic loader, looks up each function the client calls by name, and
// initialises curl, keeping the outcome in one static record. Both public functions read that
// record, so whichever runs first does the loading. A failure is kept like a success: later calls
// report the same error and nothing is tried again.
struct Loaded {
    Functions functions{};
    bool ok = false;
    QString error;
};

template<typename F>
bool resolve(void *library, const char *name, F &function, QString &error) {
    // Clears any error left by an earlier loader call, so that the check after dlsym sees only
    // this lookup's.
    dlerror();
    void *symbol = dlsym(library, name);
    if (const char *why = dlerror()) {
        error = QString::fromLocal8Bit(why);
        return false;
    }
    function = reinterpret_cast<F>(symbol);
    // A symbol can resolve to null without a loader error; `error` then stays empty and loadOnce()
    // supplies its own words.
    return function != nullptr;
}

Loaded loadOnce() {
    Loaded loaded;
    // The name the library's interface has had since 7.16, the one a link would have recorded.
    // Never unloaded: curl's global state and its TLS library's stay for the process.
    void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Read once and kept, since dlerror() clears its message as it returns it.
        const char *why = dlerror();
        loaded.error = why ? QString::fromLocal8Bit(why) : QStringLiteral("libcurl could not be loaded");
        return loaded;
    }
    Functions &f = loaded.functions;
    // The chain stops at the first failure, so the error names that function and the pointers
    // after it stay null.
    const bool all = resolve(library, "curl_global_init", f.global_init, loaded.error) &&
                     resolve(library, "curl_easy_init", f.easy_init, loaded.error) &&
                     resolve(library, "curl_easy_cleanup", f.easy_cleanup, loaded.error) &&
                     resolve(library, "curl_easy_reset", f.easy_reset, loaded.error) &&
                     resolve(library, "curl_easy_setopt", f.easy_setopt, loaded.error) &&
                     resolve(library, "curl_easy_getinfo", f.easy_getinfo, loaded.error) &&
                     resolve(library, "curl_slist_append", f.slist_append, loaded.error) &&
                     resolve(library, "curl_slist_free_all", f.slist_free_all, loaded.error) &&
                     resolve(library, "curl_multi_init", f.multi_init, loaded.error) &&
                     resolve(library, "curl_multi_cleanup", f.multi_cleanup, loaded.error) &&
                     resolve(library, "curl_multi_setopt", f.multi_setopt, loaded.error) &&
                     resolve(library, "curl_multi_add_handle", f.multi_add_handle, loaded.error) &&
                     resolve(library, "curl_multi_remove_handle", f.multi_remove_handle, loaded.error) &&
                     resolve(library, "curl_multi_socket_action", f.multi_socket_action, loaded.error) &&
                     resolve(library, "curl_multi_info_read", f.multi_info_read, loaded.error);
    if (!all) {
        if (loaded.error.isEmpty())
            loaded.error = QStringLiteral("libcurl lacks a function the client calls");
        return loaded;
    }
    // Runs only once every pointer is resolved.
    const CURLcode init = f.global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) {
        loaded.error = QStringLiteral("libcurl could not be initialised (code %1)").arg(int(init));
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

const Loaded &loadedLibrary() {
    // Threads that arrive during the first call wait here until loadOnce() returns.
    static const Loaded loaded = loadOnce();
    return loaded;
}

} // namespace

const Functions *load(QString *error) {
    const Loaded &loaded = loadedLibrary();
    // On success `error` is left as it was, so the returned pointer is what tells the outcome.
    if (!loaded.ok && error)
        *error = loaded.error;
    return loaded.ok ? &loaded.functions : nullptr;
}

const Functions &functions() {
    const Loaded &loaded = loadedLibrary();
    // Checked in debug builds only; after a failed load the table can hold null pointers.
    Q_ASSERT(loaded.ok);
    return loaded.functions;
}

} // namespace ravik::curlLibrary
