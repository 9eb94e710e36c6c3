/* The block through which the host tests steer the test plug-ins and read what they saw. A
 * test hands its address to a loaded plug-in through IAPPPluginBase slot 12, which the system
 * never calls. Plain C: the plug-in written in C includes it too. */
#ifndef NOCTERRA_TEST_PLUGIN_CONTROL_H
#define NOCTERRA_TEST_PLUGIN_CONTROL_H

#include <stdint.h>
#include <wchar.h>

typedef struct TestPluginControl {
    /* Answers the plug-in gives. */
    int32_t launchResult;
    int32_t closeResult;
    int32_t setLaunchParamResult;
    int32_t refuseClose;         /* GetCloseRefusalText's answer */
    int32_t refusalChars;        /* characters of refusalText written into the host's buffer */
    wchar_t refusalText[1100];
    int32_t setLogSwitches[3];   /* C++ plug-in: its own trace switches become these on attach */

    /* What the plug-in saw. */
    int32_t initializeCalls;
    int32_t launchCalls;
    int32_t closeCalls;
    int32_t setLaunchParamCalls;
    int32_t released;            /* 1 once the plug-in object was destroyed */
    int32_t mediaCount;          /* photos in the set of the last launch parameter */
    int32_t mediaIndex;
    wchar_t firstPath[261];      /* path of the set's first photo */
    void* parentWindow;          /* GetParentWindow of the last launch parameter */
    void* lastParam;             /* the IUnknown given to the last Launch */
    int32_t paramAnswersOther;   /* the parameter answered the other plug-in's identifier */
    int32_t imageWidth;          /* C++ plug-in: width of the picture to edit */
    int32_t logSwitches[3];      /* C++ plug-in: its own switches when attached */
    int32_t hostTitleResult;     /* IAPPFramework slot 9 called from the plug-in at Launch */
    wchar_t hostTitle[260];
} TestPluginControl;

#endif
