#pragma once
// The application description of the game: what `main` hands to the framework's run loop.

#include "mirrel/app/app.hpp"

namespace doom {

// The game's asset manager, file filter, columns, default settings, names and texts, and a
// placeholder controller sender whose receiver is already gone.
mirrel::app::App make_doom_app();

}  // namespace doom
