#include "installer/Unit1.h"

// The installation sequence; it does nothing yet.
void TSetupWindow::WMStartSetup(TMessage&) {}
