// libcurl's functions as the program uses them, loaded on the first call (see
// shell/lazy_library.hpp). Without the library every constructor answers null and
// every call an error, which the callers already handle.
#define CURL_DISABLE_TYPECHECK  // the checks are macros named like the functions defined here
#include <curl/curl.h>

#include <cstdarg>

#include "shell/lazy_library.hpp"

namespace {

halvora::shell::LazyLibrary libcurl("libcurl.so.4");

}  // namespace

// The arguments pass through unsplit: (CURLcode, curl_easy_pause, (CURL * h, int bitmask), (h,
// bitmask), CURLE_FAILED_INIT) arrives as ret, name, params, args and missing. The parentheses
// around params and args keep their inner commas from counting as separators.
#define HALVORA_FORWARD(...) HALVORA_LAZY_FORWARD(libcurl, __VA_ARGS__)
#define HALVORA_FORWARD_VOID(...) HALVORA_LAZY_FORWARD_VOID(libcurl, __VA_ARGS__)

HALVORA_FORWARD(CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
HALVORA_FORWARD(CURL*, curl_easy_init, (void), (), nullptr)
HALVORA_FORWARD_VOID(curl_easy_cleanup, (CURL * h), (h))
HALVORA_FORWARD(CURLcode, curl_easy_perform, (CURL * h), (h), CURLE_FAILED_INIT)
HALVORA_FORWARD(CURLcode, curl_easy_pause, (CURL * h, int bitmask), (h, bitmask), CURLE_FAILED_INIT)
HALVORA_FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code), "libcurl could not be loaded")
HALVORA_FORWARD(CURLM*, curl_multi_init, (void), (), nullptr)
HALVORA_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * m), (m), CURLM_BAD_HANDLE)
HALVORA_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h), CURLM_BAD_HANDLE)
HALVORA_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h), CURLM_BAD_HANDLE)
HALVORA_FORWARD(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running), CURLM_BAD_HANDLE)
HALVORA_FORWARD(CURLMcode, curl_multi_poll,
                (CURLM * m, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int* numfds),
                (m, extra_fds, extra_nfds, timeout_ms, numfds), CURLM_BAD_HANDLE)
HALVORA_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * m), (m), CURLM_BAD_HANDLE)
HALVORA_FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * m, int* left), (m, left), nullptr)
HALVORA_FORWARD(curl_slist*, curl_slist_append, (curl_slist * list, const char* line), (list, line), nullptr)
HALVORA_FORWARD_VOID(curl_slist_free_all, (curl_slist * list), (list))
HALVORA_FORWARD(curl_mime*, curl_mime_init, (CURL * h), (h), nullptr)
HALVORA_FORWARD_VOID(curl_mime_free, (curl_mime * mime), (mime))
HALVORA_FORWARD(curl_mimepart*, curl_mime_addpart, (curl_mime * mime), (mime), nullptr)
HALVORA_FORWARD(CURLcode, curl_mime_name, (curl_mimepart * part, const char* name), (part, name), CURLE_FAILED_INIT)
HALVORA_FORWARD(CURLcode, curl_mime_filename, (curl_mimepart * part, const char* name), (part, name),
                CURLE_FAILED_INIT)
HALVORA_FORWARD(CURLcode, curl_mime_type, (curl_mimepart * part, const char* type), (part, type), CURLE_FAILED_INIT)
HALVORA_FORWARD(CURLcode, curl_mime_data, (curl_mimepart * part, const char* data, size_t size), (part, data, size),
                CURLE_FAILED_INIT)
HALVORA_FORWARD(CURLU*, curl_url, (void), (), nullptr)
HALVORA_FORWARD_VOID(curl_url_cleanup, (CURLU * u), (u))
HALVORA_FORWARD(CURLUcode, curl_url_set, (CURLU * u, CURLUPart what, const char* part, unsigned int flags),
                (u, what, part, flags), CURLUE_OUT_OF_MEMORY)
HALVORA_FORWARD(CURLUcode, curl_url_get, (CURLU * u, CURLUPart what, char** part, unsigned int flags),
                (u, what, part, flags), CURLUE_OUT_OF_MEMORY)
HALVORA_FORWARD_VOID(curl_free, (void* p), (p))

// The variadic two take exactly one argument, whose type the option's number range
// tells (libcurl reads it the same way).
extern "C" CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  using Setopt = CURLcode(CURL*, CURLoption, ...);
  // The type keeps the ellipsis because libcurl's function is variadic: a call through a type with
  // fixed parameters would be undefined, and some ABIs pass variadic arguments differently.
  static auto* const f = libcurl.function<Setopt>("curl_easy_setopt");
  // Returns before va_start, so this path owes no va_end.
  if (!f) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode result;
  // The bounds rise, so the first one above the option picks its type: CURLOPT_NOSIGNAL (99) is
  // below 10000 and reads a long, CURLOPT_PROTOCOLS_STR (10318) a pointer,
  // CURLOPT_OPENSOCKETFUNCTION (20163) a function pointer. The caller has to pass exactly that
  // type, hence 1L and not 1 for a number.
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = f(h, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    result = f(h, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    result = f(h, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    result = f(h, option, va_arg(ap, curl_off_t));
  else
    result = f(h, option, va_arg(ap, void*));
  // va_end must run in the function that called va_start, so the branches store their result
  // instead of returning it.
  va_end(ap);
  return result;
}

// Every kind of information is answered through a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  using Getinfo = CURLcode(CURL*, CURLINFO, ...);
  static auto* const f = libcurl.function<Getinfo>("curl_easy_getinfo");
  if (!f) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  // One read serves long*, char** and the rest; libcurl tells from `info` what to write through
  // the pointer.
  void* out = va_arg(ap, void*);
  va_end(ap);
  return f(h, info, out);
}
