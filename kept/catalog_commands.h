// The catalogue's commands beside add and find: its volumes and notes, a
// directory's history, copies across volumes, removing and renaming, and
// the check. Each returns the command's exit status.
#pragma once

#include "kept/catalog_store.h"

int list_volumes(const Catalog& catalog);
int set_note(Catalog* catalog, const char* volume, const char* note);
int rename_volume(Catalog* catalog, const char* volume, const char* new_name);
// Removes the volume's listings, or those of date alone, and what no other
// listing holds.
int remove_listings(Catalog* catalog, const char* volume, const char* date);
int show_history(const Catalog& catalog, const char* volume, const char* dos_path);
int show_copies(const Catalog& catalog, const char* mask);
int check_catalog(const Catalog& catalog);
