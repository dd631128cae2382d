// A shared library named like a plug-in that is none: the engine must skip it.
extern "C" __attribute__((visibility("default"))) int NotAPluginAtAll() {
    return 42;
}
