// The C interface between the plug-in and its pattern module (pavlet-patterns.so), which
// compiles and matches the regular expressions of route templates with RE2: linear-time
// matching, made for expressions from untrusted sources. The module is loaded only when a route
// template has a variable with a pattern of its own, so that the plug-in's start never loads
// the C++ libraries behind it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever a structure below changes shape.
#define PAVLET_PATTERN_ABI_VERSION 1
// The one symbol the module exports.
#define PAVLET_PATTERN_ENTRY "pavlet_pattern_entry"

// A compiled expression, owned by the module.
typedef struct pavlet_pattern pavlet_pattern;

// Where a capture group matched, in bytes from the start of the text.
typedef struct pavlet_pattern_group {
  size_t offset;
  size_t size;
} pavlet_pattern_group;

typedef struct pavlet_pattern_api {
  int abi_version;
  // Compiles `expression`, each byte of it one character (text and expression are matched byte
  // by byte, whatever their encoding). Null when it is not a valid expression or its program
  // would be too large.
  pavlet_pattern* (*compile)(const char* expression, size_t size);
  // The number of capture groups of a compiled expression.
  size_t (*group_count)(const pavlet_pattern* pattern);
  // Whether the whole of `text` matches. On a match, groups[i] is where capture group i + 1
  // matched, for i below `count` (offset 0 and size 0 for a group that took no part). Returns 1
  // for a match, 0 for none, and -1 when the match could not be run (memory ran out).
  int (*match)(const pavlet_pattern* pattern, const char* text, size_t size,
               pavlet_pattern_group* groups, size_t count);
  // Frees a compiled expression; null is allowed.
  void (*release)(pavlet_pattern* pattern);
} pavlet_pattern_api;

typedef const pavlet_pattern_api* (*pavlet_pattern_entry_fn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
