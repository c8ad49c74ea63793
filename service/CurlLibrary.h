#pragma once

#include "core/RuntimeLibrary.h"

#include <curl/curl.h>

//==============================================================================
/**
    libcurl, opened when the program first needs it instead of when the program starts.

    With the TLS, Kerberos, LDAP and other libraries it brings, linking it took most of the
    program's start before its own code ran, and the window waited for it. The program's
    entry lets a thread open it while the framework starts; the first request waits for that
    thread if it has not finished.
*/
class CurlLibrary : public RuntimeLibrary
{
public:
    /** The library, opened on the first call (by whichever thread makes it); every later call
        returns at once, or waits while another thread opens it. */
    static const CurlLibrary& get();

    /** Opens the library on a thread of its own, so that get() later finds it open. */
    static void openInBackground();

    // The functions the program calls, by their names in the library without "curl_".
    decltype (&::curl_global_init) global_init = nullptr;
    decltype (&::curl_easy_init) easy_init = nullptr;
    decltype (&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype (&::curl_easy_reset) easy_reset = nullptr;
    decltype (&::curl_easy_setopt) easy_setopt = nullptr;
    decltype (&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype (&::curl_easy_strerror) easy_strerror = nullptr;
    decltype (&::curl_slist_append) slist_append = nullptr;
    decltype (&::curl_slist_free_all) slist_free_all = nullptr;
    decltype (&::curl_multi_init) multi_init = nullptr;
    decltype (&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype (&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype (&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype (&::curl_multi_perform) multi_perform = nullptr;
    decltype (&::curl_multi_poll) multi_poll = nullptr;
    decltype (&::curl_multi_info_read) multi_info_read = nullptr;

private:
    friend class RuntimeLibrary;
    CurlLibrary();
};
