// A tiny library the module tests load as "ZelTestModule.dll".
extern "C" __attribute__((visibility("default"))) int ZelTestModuleAnswer()
{
    return 7;
}
