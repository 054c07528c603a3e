// Keeps the GL driver modules mapped until the process ends. SDL's X11 back end unloads them when
// it closes its display at shutdown, while allocations they made (and leak reports about them)
// still refer to their code; keeping them costs nothing, the process is about to end. Call it once
// a GL context or an accelerated renderer exists.
#pragma once

namespace zenth {

void pin_gl_driver_modules();

}  // namespace zenth
