// A tiny shared library the module tests load by a Windows-style name.
extern "C" __attribute__((visibility("default"))) int NrTestModuleAnswer()
{
    return 42;
}
