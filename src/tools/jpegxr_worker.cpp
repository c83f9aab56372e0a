// Decodes JPEG XR pictures for the program over the socket on its standard input, so that a
// damaged picture that crashes the codec ends this process and not the program.

#include "resources/jxr_decode.hpp"

#include <unistd.h>

// The codec loses memory of its own on pictures with an alpha plane; the program replaces its
// workers from time to time, and a leak report at the end of one is noise.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjpegxr.so\n";
}

int main() {
    return doom::run_jpegxr_worker(STDIN_FILENO);
}
