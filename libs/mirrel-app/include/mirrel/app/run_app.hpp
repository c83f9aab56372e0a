#pragma once

namespace mirrel::app {

struct App;  // mirrel/app/app.hpp

// Opens the main window and the splash and runs the event loop until the main window closes.
// Call on the process's main thread.
void run_app(App app);

}  // namespace mirrel::app
