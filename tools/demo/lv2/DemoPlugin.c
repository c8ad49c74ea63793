// The binary of the demo's LV2 bundle: a real plug-in that hosts load and run, so that the demo
// shows an installed bundle as a host finds it. It passes its input through at an output level.

#include <lv2/core/lv2.h>

#include <stdint.h>
#include <stdlib.h>

#ifndef MFM_DEMO_LV2_URI
#error "the plug-in's URI comes from the build, as its bundle's data names it"
#endif

enum Port
{
    levelPort,
    inputPort,
    outputPort
};

typedef struct
{
    const float* level;
    const float* input;
    float* output;
} DemoPlugin;

static LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundle,
                               const LV2_Feature* const* features)
{
    (void) descriptor;
    (void) rate;
    (void) bundle;
    (void) features;
    return calloc (1, sizeof (DemoPlugin));
}

static void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    DemoPlugin* plugin = (DemoPlugin*) instance;

    switch ((enum Port) port)
    {
        case levelPort:
            plugin->level = (const float*) data;
            break;
        case inputPort:
            plugin->input = (const float*) data;
            break;
        case outputPort:
            plugin->output = (float*) data;
            break;
    }
}

static void run (LV2_Handle instance, uint32_t frames)
{
    const DemoPlugin* plugin = (const DemoPlugin*) instance;
    const float level = plugin->level != NULL ? *plugin->level : 1.0f;

    for (uint32_t i = 0; i < frames; ++i)
        plugin->output[i] = plugin->input[i] * level;
}

static void cleanup (LV2_Handle instance)
{
    free (instance);
}

static const LV2_Descriptor descriptor = { MFM_DEMO_LV2_URI, instantiate, connectPort, NULL, run, NULL, cleanup, NULL };

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : NULL;
}
