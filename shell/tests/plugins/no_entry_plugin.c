/* A library in the plug-ins folder without the plug-in entry: the host must refuse it. */
__attribute__((visibility("default"))) int NotAPluginEntry(void)
{
    return 7;
}
