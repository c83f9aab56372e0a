#include "mirrel/app/app.hpp"

#include "mirrel/app/settings_file.hpp"
#include "mirrel/threads/pool.hpp"

#include <cstdlib>

namespace mirrel::app {

bool prepare_process(App& app) {
    app.settings = read_settings_file(config_directory(), app.name);
    threads::init_thread_pool();
    // Before any GPU use, so the driver's loader sees it.
    return ::setenv(kVulkanCaptureVariable, "1", 1) == 0;
}

}  // namespace mirrel::app
