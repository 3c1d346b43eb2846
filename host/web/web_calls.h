// The JavaScript side of the web host (web_host_library.js), as the C++
// side calls it. Texts go in as NUL-terminated UTF-8 or bytes; a text that
// comes back is written into the caller's buffer and its length returned
// (called with capacity 0 first to measure).
#pragma once

#include <cstdint>

extern "C" {

// Starts a fetch; 0, or the code that ends the transfer at once (a URL the
// browser cannot fetch). post: the body and the MIME type (null: none).
int32_t vandrel_fetch_start(int32_t id, const char* url, int32_t post, const char* body, uint32_t bodySize,
                            const char* mimeType);
// Bytes handed over by the browser and not yet taken.
uint32_t vandrel_fetch_pending(int32_t id);
// Takes up to capacity of them into buffer; the number taken.
uint32_t vandrel_fetch_take(int32_t id, char* buffer, uint32_t capacity);
// 1 once the body has ended or the fetch has failed.
int32_t vandrel_fetch_ended(int32_t id);
// The code the fetch failed with, 0 while it has not.
int32_t vandrel_fetch_error(int32_t id);
// Content-Length once the headers are in, -1 before or without one.
double vandrel_fetch_length(int32_t id);
// A response header ("content-type", "last-modified"); -1 when absent.
int32_t vandrel_fetch_header(int32_t id, const char* name, char* buffer, uint32_t capacity);
// Last-Modified as seconds of the C epoch; 0 when absent or unreadable.
double vandrel_fetch_modified(int32_t id);
// Forgets the transfer, aborting its fetch if it still runs.
void vandrel_fetch_release(int32_t id);

// The page's URL.
int32_t vandrel_page_url(char* buffer, uint32_t capacity);
// The browser functions: a window for the target; the page's status line;
// an event on the page's document. 0, or a refusal code.
int32_t vandrel_browser_open(const char* url, const char* target);
int32_t vandrel_browser_status(const char* text);
int32_t vandrel_browser_event(const char* text);
// Offers a file of the virtual file system to the person (a link and an
// event on the page); no download starts by itself.
void vandrel_offer_download(const char* path);
// The browser's local storage, one item by key.
int32_t vandrel_storage_get(const char* key, char* buffer, uint32_t capacity);
void vandrel_storage_set(const char* key, const char* value);
// A line on the page's console, as a warning.
void vandrel_console_warn(const char* text);

}  // extern "C"
