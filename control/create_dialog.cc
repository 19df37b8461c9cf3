// The question whether to create a listing file that does not exist yet.
#include "control/create_dialog.h"

#include "base/cp437.h"
#include "base/process.h"
#include "dos/console.h"
#include "dos/std_output.h"
#include "reports/sublisting.h"

bool hold_create_dialog() {
  for (;;) {
    std_printf("Create a new directory listing file? (Y/N/Q) ");
    const int key = read_key_with_echo();
    // End of input leaves everything as it was, as Q does.
    switch (key == kEndOfInput ? 'Q' : dos_upper_key(key)) {
      case 'N':
        return false;  // made when the listing is written, so that it never lists itself
      case 'Q':
        end_process(kExitOk);
      case 'Y':
        keep_listing = 1;
        return true;
      default:
        break;
    }
    // Blanks over the question's line, then the hint; the question follows it.
    std_printf(" %*c\r\aAllowed responses: (Y/N/Q) ", kQuestionWidth, '\b');
  }
}
