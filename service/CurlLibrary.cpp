/*
 * Loads libcurl at run time and binds each of the sixteen functions the program calls, by name,
 * into the member of the same name. get() returns the instance that openOnce builds.
 * openInBackground starts that loading early on a detached thread, so a later get() finds it done
 * or waits for it.
 */
#include "service/CurlLibrary.h"

#include <thread>

const CurlLibrary& CurlLibrary::get()
{
    return openOnce<CurlLibrary>();
}

void CurlLibrary::openInBackground()
{
    // Only the loading matters; the returned reference is discarded and the thread is never
    // joined.
    std::thread ([] { get(); }).detach();
}

CurlLibrary::CurlLibrary() : RuntimeLibrary (MFM_CURL_SONAME)
{
    find (global_init, "curl_global_init");
    find (easy_init, "curl_easy_init");
    find (easy_cleanup, "curl_easy_cleanup");
    find (easy_reset, "curl_easy_reset");
    find (easy_setopt, "curl_easy_setopt");
    find (easy_getinfo, "curl_easy_getinfo");
    find (easy_strerror, "curl_easy_strerror");
    find (slist_append, "curl_slist_append");
    find (slist_free_all, "curl_slist_free_all");
    find (multi_init, "curl_multi_init");
    find (multi_cleanup, "curl_multi_cleanup");
    find (multi_add_handle, "curl_multi_add_handle");
    find (multi_remove_handle, "curl_multi_remove_handle");
    find (multi_perform, "curl_multi_perform");
    find (multi_poll, "curl_multi_poll");
    find (multi_info_read, "curl_multi_info_read");
}
