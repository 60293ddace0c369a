/* What one LV2 plug-in costs in memory, loaded by a minimal lilv host at 48 kHz.

   Usage: InstanceMemory PLUGIN_URI [EXTRA_INSTANCES]   (LV2_PATH chooses the bundles)

   Three steps, each measured as the change it makes:
     load      the plug-in's library opened (dlopen), its static initialisers run
     first     one instance: instantiate, activate, a few run() calls
     per extra each further instance (EXTRA_INSTANCES of them, default 8), averaged
   For each step it prints the live heap (glibc's mallinfo2 over one arena, so every
   thread's allocations count) and the resident size from /proc/self/status, split
   into anonymous pages (heap, stacks, relocated data) and file pages (code, read-only
   data). Every host-side buffer and URID is set up before the first step, so the
   figures hold only what the plug-in and the libraries it pulls in allocate or touch. */

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>
#include <malloc.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum
{
    kSampleRate = 48000,
    kBlockLength = 512,
    kRunsPerInstance = 8,
    kMaxInstances = 33,
    kAtomBufferBytes = 1 << 16,
    kMaxUrids = 1024,
    kUriPoolBytes = 1 << 17,
};

/* A URID map that never allocates once the process is set up: the plug-in's
   mappings must not show up as host heap. */
static const char* uris[kMaxUrids];
static uint32_t numUris;
static char uriPool[kUriPoolBytes];
static size_t uriPoolUsed;

static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    for (uint32_t i = 0; i < numUris; ++i)
        if (strcmp (uris[i], uri) == 0)
            return i + 1;

    const size_t length = strlen (uri) + 1;
    if (numUris == kMaxUrids || uriPoolUsed + length > kUriPoolBytes)
    {
        fprintf (stderr, "URID table full\n");
        exit (1);
    }
    memcpy (uriPool + uriPoolUsed, uri, length);
    uris[numUris] = uriPool + uriPoolUsed;
    uriPoolUsed += length;
    return ++numUris;
}

static const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    (void) handle;
    return urid >= 1 && urid <= numUris ? uris[urid - 1] : NULL;
}

typedef struct
{
    long heapBytes;
    long rssKb, anonKb, fileKb;
} Usage;

static long statusField (const char* text, const char* name)
{
    const char* at = strstr (text, name);
    return at != NULL ? strtol (at + strlen (name), NULL, 10) : -1;
}

static Usage usageNow (void)
{
    Usage usage = { (long) mallinfo2().uordblks, -1, -1, -1 };
    static char text[8192]; /* static: reading must not move the heap it measures */
    FILE* file = fopen ("/proc/self/status", "r");
    if (file == NULL)
        return usage;
    const size_t length = fread (text, 1, sizeof text - 1, file);
    fclose (file);
    text[length] = '\0';
    usage.rssKb = statusField (text, "VmRSS:");
    usage.anonKb = statusField (text, "RssAnon:");
    usage.fileKb = statusField (text, "RssFile:");
    return usage;
}

static void printStep (const char* step, Usage before, Usage after, int count)
{
    printf ("%-10s %10.1f %10.1f %10.1f %10.1f\n",
            step,
            (double) (after.heapBytes - before.heapBytes) / 1024.0 / count,
            (double) (after.rssKb - before.rssKb) / count,
            (double) (after.anonKb - before.anonKb) / count,
            (double) (after.fileKb - before.fileKb) / count);
}

/* One instance's port buffers, all allocated and touched before anything is measured. */
typedef struct
{
    float* controls; /* one value per port */
    float* audio[16];
    LV2_Atom_Sequence* atoms[16];
} PortBuffers;

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf (stderr, "usage: %s PLUGIN_URI [EXTRA_INSTANCES]\n", argv[0]);
        return 2;
    }
    const int extraInstances = argc > 2 ? atoi (argv[2]) : 8;
    if (extraInstances < 1 || extraInstances + 1 > kMaxInstances)
    {
        fprintf (stderr, "EXTRA_INSTANCES must be 1..%d\n", kMaxInstances - 1);
        return 2;
    }

    /* One arena for every thread, so mallinfo2 sees the plug-in's threads too. */
    mallopt (M_ARENA_MAX, 1);

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, argv[1]);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == NULL)
    {
        fprintf (stderr, "plug-in <%s> not found (LV2_PATH=%s)\n", argv[1], getenv ("LV2_PATH") ? getenv ("LV2_PATH") : "unset");
        return 1;
    }

    char* libraryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), NULL);

    /* Ports: kinds, default values and atom buffer sizes, found before measuring. */
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    float* defaults = calloc (numPorts, sizeof (float));
    lilv_plugin_get_port_ranges_float (plugin, NULL, NULL, defaults);
    char* kinds = calloc (numPorts, 1); /* 'a'udio, 'c'ontrol, 't' atom, '-' other; upper case for inputs */

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const int input = lilv_port_is_a (plugin, port, inputClass);
        char kind = '-';
        if (lilv_port_is_a (plugin, port, audioClass))
            kind = 'a';
        else if (lilv_port_is_a (plugin, port, controlClass))
            kind = 'c';
        else if (lilv_port_is_a (plugin, port, atomClass))
            kind = 't';
        kinds[p] = input && kind != '-' ? (char) (kind - 'a' + 'A') : kind;
        if (isnan (defaults[p]))
            defaults[p] = 0.0f;
    }

    const int numInstances = extraInstances + 1;
    PortBuffers* buffers = calloc ((size_t) numInstances, sizeof (PortBuffers));
    for (int i = 0; i < numInstances; ++i)
    {
        int audioPorts = 0, atomPorts = 0;
        buffers[i].controls = calloc (numPorts, sizeof (float));
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            buffers[i].controls[p] = defaults[p];
            if ((kinds[p] == 'a' || kinds[p] == 'A') && audioPorts < 16)
            {
                float* samples = calloc (kBlockLength, sizeof (float));
                for (int n = 0; n < kBlockLength && kinds[p] == 'A'; ++n)
                    samples[n] = 0.5f * sinf (2.0f * 3.14159265f * 440.0f * (float) n / kSampleRate);
                buffers[i].audio[audioPorts++] = samples;
            }
            if ((kinds[p] == 't' || kinds[p] == 'T') && atomPorts < 16)
                buffers[i].atoms[atomPorts++] = calloc (1, kAtomBufferBytes);
        }
    }

    /* The features; every URID the host itself needs is mapped now. */
    static LV2_URID_Map map = { NULL, mapUri };
    static LV2_URID_Unmap unmap = { NULL, unmapUri };
    static int32_t blockLength = kBlockLength, sequenceSize = kAtomBufferBytes - (int32_t) sizeof (LV2_Atom);
    static float sampleRate = kSampleRate;
    const LV2_URID intType = mapUri (NULL, LV2_ATOM__Int), floatType = mapUri (NULL, LV2_ATOM__Float);
    const LV2_URID sequenceType = mapUri (NULL, LV2_ATOM__Sequence), chunkType = mapUri (NULL, LV2_ATOM__Chunk);
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, mapUri (NULL, LV2_PARAMETERS__sampleRate), sizeof (float), floatType, &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    const LV2_Feature mapFeature = { LV2_URID__map, &map }, unmapFeature = { LV2_URID__unmap, &unmap };
    const LV2_Feature optionsFeature = { LV2_OPTIONS__options, options };
    const LV2_Feature boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, NULL };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, NULL };

    LilvInstance** instances = calloc ((size_t) numInstances, sizeof (LilvInstance*));

    /* Step 1: the library alone. lilv's own dlopen then finds it already loaded. */
    const Usage start = usageNow();
    void* library = dlopen (libraryPath, RTLD_NOW);
    if (library == NULL)
    {
        fprintf (stderr, "%s\n", dlerror());
        return 1;
    }
    const Usage loaded = usageNow();

    Usage afterFirst = loaded;
    for (int i = 0; i < numInstances; ++i)
    {
        instances[i] = lilv_plugin_instantiate (plugin, kSampleRate, features);
        if (instances[i] == NULL)
        {
            fprintf (stderr, "instantiation %d failed\n", i + 1);
            return 1;
        }

        int audioPorts = 0, atomPorts = 0;
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            void* buffer = &buffers[i].controls[p];
            if (kinds[p] == 'a' || kinds[p] == 'A')
                buffer = audioPorts < 16 ? buffers[i].audio[audioPorts++] : NULL;
            else if (kinds[p] == 't' || kinds[p] == 'T')
                buffer = atomPorts < 16 ? buffers[i].atoms[atomPorts++] : NULL;
            else if (kinds[p] == '-')
                buffer = NULL;
            lilv_instance_connect_port (instances[i], p, buffer);
        }
        lilv_instance_activate (instances[i]);

        for (int run = 0; run < kRunsPerInstance; ++run)
        {
            atomPorts = 0;
            for (uint32_t p = 0; p < numPorts; ++p)
            {
                if (kinds[p] != 't' && kinds[p] != 'T')
                    continue;
                LV2_Atom_Sequence* sequence = buffers[i].atoms[atomPorts++];
                if (kinds[p] == 'T') /* an empty input sequence */
                {
                    sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
                    sequence->atom.type = sequenceType;
                }
                else /* room for the plug-in's output */
                {
                    sequence->atom.size = (uint32_t) sequenceSize;
                    sequence->atom.type = chunkType;
                }
                sequence->body.unit = 0;
                sequence->body.pad = 0;
            }
            lilv_instance_run (instances[i], kBlockLength);
        }

        if (i == 0)
            afterFirst = usageNow();
    }
    const Usage afterAll = usageNow();

    printf ("# %s, %d Hz, blocks of %d, %d runs per instance, %d extra instances\n",
            argv[1], kSampleRate, kBlockLength, kRunsPerInstance, extraInstances);
    printf ("%-10s %10s %10s %10s %10s\n", "step", "heap KB", "RSS KB", "anon KB", "file KB");
    printStep ("load", start, loaded, 1);
    printStep ("first", loaded, afterFirst, 1);
    printStep ("per extra", afterFirst, afterAll, extraInstances);
    printStep ("total", start, afterAll, 1);

    for (int i = numInstances - 1; i >= 0; --i)
    {
        lilv_instance_deactivate (instances[i]);
        lilv_instance_free (instances[i]);
    }
    dlclose (library);
    lilv_free (libraryPath);
    lilv_node_free (uri);
    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);
    lilv_world_free (world);
    return 0;
}
