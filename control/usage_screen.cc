// The usage screen shown for arguments the program cannot take.
#include "control/usage_screen.h"

#include "base/process.h"
#include "dos/console.h"
#include "dos/std_output.h"

void show_usage() {
  clear_screen();
  std_printf("\n\nUSAGE:  KESTU <[d:\\][path\\][filename]> [<SWITCHES>]\n\n");
  std_printf("NOTES: 1) If an output-to-filename is not specified,\n"
             "          the results will be sent to STDOUT!\n");
  std_printf("       2) Wild card characters (* and ?) are not supported!\n");
  // E4h is the sigma of the console's code page.
  std_printf("\nSWITCHES:  -n filemask => Reports \xE4 bytes on disk.  If a KESTU created filename\n");
  std_printf("                          is specified, the files sizes listed will be used in \n");
  std_printf("                          the 'totaling'.  You MUST provide a filemask!\n");
  end_process(kExitOk);
}
