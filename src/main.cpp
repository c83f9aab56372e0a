// The program's entry: the game's description handed to the framework, which runs until the main
// window closes.

#include "doom_app.hpp"

#include "mirrel/app/run_app.hpp"

int main() {
    mirrel::app::run_app(doom::make_doom_app());
    return 0;
}
