// The host the directory search is installed with: the real one in the
// program, a fake one in tests.
#include "dos/dos_host.h"

#include "base/memory.h"

namespace {

DosHost* installed_host = nullptr;

// The host holds what it read ahead, which it gives back before the
// program is refused memory.
bool give_back_host_memory() { return installed_host != nullptr && installed_host->give_back_memory(); }

}  // namespace

void install_dos_host(DosHost* host) {
  installed_host = host;
  set_memory_giver(give_back_host_memory);
}

DosHost* installed_dos_host() { return installed_host; }
