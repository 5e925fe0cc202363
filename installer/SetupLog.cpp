#include "installer/SetupLog.h"

// No log is open yet: the lines go nowhere.
void WriteLog(const std::string&) noexcept {}
