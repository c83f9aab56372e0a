// Exports of BC images decode them on Mesa's software Vulkan device, which keeps a few bytes of
// its own unreachable once it has started; under the leak checker that is noise, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvulkan_lvp.so\n";
}
