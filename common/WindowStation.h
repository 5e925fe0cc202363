#pragma once

// Whether the program's window station is visible, so that someone can see
// and answer its windows and boxes: false for the system account and for a
// service, which run in a window station of their own that no screen shows.
// Gives true when the station's flags cannot be read. Never fails.
bool HasVisibleWindowStation() noexcept;
