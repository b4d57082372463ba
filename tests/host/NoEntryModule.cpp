// A loadable module that exports no CreatePlugInstance: the host must say so.
extern "C" __attribute__((visibility("default"))) int NotAPlugin() { return 0; }
