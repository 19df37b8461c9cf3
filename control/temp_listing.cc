// The temporary listing of a run whose listing is not the user's.
#include "control/temp_listing.h"

#include "dos/dos_files.h"
#include "dos/process.h"

std::string new_temp_listing() {
  std::string host_path = make_temp_name();
  if (host_path.empty()) fail("cannot create a temporary listing file");
  return host_path;
}
