# Builds the text of kestu-map's page into the program: the markup with its
# style and scripts put in, split where the listing's data goes, as two
# C++ string literals. Run at build time: cmake -DSOURCE_DIR=... -DOUTPUT=... -P
foreach(part style layout script markup)
  set(file_style map_page.css)
  set(file_layout map_layout.js)
  set(file_script map_page.js)
  set(file_markup map_page.html)
  file(READ "${SOURCE_DIR}/kept/${file_${part}}" ${part})
endforeach()

# A page holds what it loads: nothing may close the style or a script early.
foreach(part style layout script)
  string(TOLOWER "${${part}}" lower)
  if(lower MATCHES "</(style|script)")
    message(FATAL_ERROR "kept/${file_${part}} holds text that would end its element early")
  endif()
endforeach()

string(REPLACE "@KESTU_MAP_STYLE@" "${style}" markup "${markup}")
string(REPLACE "@KESTU_MAP_LAYOUT@" "${layout}" markup "${markup}")
string(REPLACE "@KESTU_MAP_SCRIPT@" "${script}" markup "${markup}")
string(FIND "${markup}" "@KESTU_MAP_DATA@" data_at)
if(data_at LESS 0)
  message(FATAL_ERROR "kept/map_page.html has no place for the data")
endif()
string(SUBSTRING "${markup}" 0 ${data_at} head)
string(LENGTH "@KESTU_MAP_DATA@" marker_length)
math(EXPR tail_at "${data_at} + ${marker_length}")
string(SUBSTRING "${markup}" ${tail_at} -1 tail)

set(delimiter "kestu_map_page")
string(FIND "${markup}" ")${delimiter}\"" delimiter_at)
if(delimiter_at GREATER_EQUAL 0)
  message(FATAL_ERROR "the page's text holds the end of the literal that carries it")
endif()
file(WRITE "${OUTPUT}.new"
"// Made at build time from kept/map_page.html, .css and the two scripts.
#include \"kept/map_page_text.h\"

const char kMapPageHead[] = R\"${delimiter}(${head})${delimiter}\";
const char kMapPageTail[] = R\"${delimiter}(${tail})${delimiter}\";
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
