// The listing: a header per directory, a numbered line per file, written
// to standard output from the two survey lists.
#pragma once

#include "format/byte_total.h"
#include "survey/survey_records.h"

// Writes the listing of the lists from dir_list_head and file_head, all but
// the grand-total line, and adds every directory's total to *grand_total. A
// directory whose display path cannot be held is left out with everything
// below it, with "KESTU: Error allocating memory\n".
void print_listing(const FileRecord* file_head, ByteTotal* grand_total);

// The listing's last text, without a line end.
void print_grand_total(const ByteTotal& grand_total);
