// Time, random numbers, base64, URIs and socket addresses.
#pragma once

#include <stddef.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

// The time of day. Every time-out of the host and its modules is measured on this clock.
struct timeval hlv_tvnow(void);

// A non-negative number from a cryptographic source.
long hlv_random(void);

// Positive when `fd` can be read, 0 after `timeout_ms`, -1 on failure.
int hlv_wait_for_input(int fd, int timeout_ms);

// Writes padded base64 on one line and a NUL. Returns the length, or -1 when it does not fit.
int hlv_base64encode(char* out, size_t capacity, const unsigned char* bytes, size_t size);
// Skips white space. Returns the length, or -1 when the text is not base64 or does not fit.
int hlv_base64decode(unsigned char* out, size_t capacity, const char* text);

// Replaces each "%XX" in place by its byte, as in the user part of a SIP URI. "%00" stays.
void hlv_uri_decode(char* text);

struct hlv_sockaddr {
  struct sockaddr_storage storage;
  socklen_t size;
};

// Reads a numeric IPv4 or IPv6 address with an optional port. 1 on success, else 0.
int hlv_sockaddr_parse(struct hlv_sockaddr* address, const char* text);
// 0 when address and port are equal.
int hlv_sockaddr_cmp(const struct hlv_sockaddr* a, const struct hlv_sockaddr* b);
// Splits "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address in place. `*host` has no
// brackets, and `*port` is null when there is none. 1 on success, else 0.
int hlv_sockaddr_split_hostport(char* text, char** host, char** port);

HLV_END_DECLS
