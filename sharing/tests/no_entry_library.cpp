// A library that is not the web-sharing library: it has no DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int SharingTestNotTheEntry()
{
    return 7;
}
