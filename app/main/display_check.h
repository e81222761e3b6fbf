// Whether the application can open a window here.
#pragma once

// Null when a display is there (an X11 or Wayland display, or a Qt platform chosen explicitly);
// else one line saying that there is none.
const char* MissingDisplayReason();
