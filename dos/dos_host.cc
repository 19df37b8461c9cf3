// The host the directory search is installed with: the real one in the
// program, a fake one in tests.
#include "dos/dos_host.h"

namespace {

DosHost* installed_host = nullptr;

}  // namespace

void install_dos_host(DosHost* host) { installed_host = host; }

DosHost* installed_dos_host() { return installed_host; }
