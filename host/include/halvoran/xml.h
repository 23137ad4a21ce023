// XML documents. Reading one never loads an external entity or touches the network. A document is
// used by one thread at a time, and its nodes live as long as it does.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "halvoran/compiler.h"

HLV_BEGIN_DECLS

struct hlv_xml_doc;
struct hlv_xml_node;

// Null when the text or file is not well formed, or the file cannot be read.
struct hlv_xml_doc* hlv_xml_read_memory(const char* text, size_t size);
struct hlv_xml_doc* hlv_xml_open(const char* path);
void hlv_xml_close(struct hlv_xml_doc* doc);

int hlv_xml_doc_dump_file(FILE* file, struct hlv_xml_doc* doc);

// Each is null when there is none. Children are nodes of any kind, text included.
struct hlv_xml_node* hlv_xml_get_root(struct hlv_xml_doc* doc);
struct hlv_xml_node* hlv_xml_node_get_children(struct hlv_xml_node* node);
struct hlv_xml_node* hlv_xml_node_get_next(struct hlv_xml_node* node);
const char* hlv_xml_node_get_name(struct hlv_xml_node* node);

// The first element called `name` among `start`, which may be null, and its later siblings. With
// an `attribute`, only one whose attribute has exactly that `value`.
struct hlv_xml_node* hlv_xml_find_element(struct hlv_xml_node* start, const char* name,
                                          const char* attribute, const char* value);

// Null when absent; else the caller frees the result with hlv_xml_free_text. The text of a node is
// that of all its descendants.
char* hlv_xml_get_attribute(struct hlv_xml_node* node, const char* name);
char* hlv_xml_get_text(struct hlv_xml_node* node);
void hlv_xml_free_text(char* text);

// Appends an element; null on failure.
struct hlv_xml_node* hlv_xml_new_child(struct hlv_xml_node* parent, const char* name);
// -1 also for a value that XML cannot hold: one that is not UTF-8, or has a forbidden character.
int hlv_xml_set_attribute(struct hlv_xml_node* node, const char* name, const char* value);

HLV_END_DECLS
