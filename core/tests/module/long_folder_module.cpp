// A tiny shared library the path tests load from a folder longer than 260 characters.
extern "C" __attribute__((visibility("default"))) int CoreTestModuleAnswer()
{
    return 7;
}
