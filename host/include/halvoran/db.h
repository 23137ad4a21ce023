// The key-value database. A change that has returned survives the death of the process.
#pragma once

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_db_entry {
  const char* key;  // "/family/key"
  const char* data;
  struct hlv_db_entry* next;
};

int hlv_db_put(const char* family, const char* key, const char* value);
// -1 also when there was no such key.
int hlv_db_del(const char* family, const char* key);

// Every entry of a family, ordered by key; null when there is none.
struct hlv_db_entry* hlv_db_gettree(const char* family);
void hlv_db_freetree(struct hlv_db_entry* tree);

HLV_END_DECLS
