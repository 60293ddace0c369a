# The plug-in's identity: the one place these names, codes and numbers are written.
# The build passes them to JUCE's wrappers (JucePlugin_* macros) and to
# core/KorvantaIdentity.h, which the code reads.
set(KORVANTA_NAME              "Korvanta")
set(KORVANTA_DESCRIPTION       "Vintage multiband compressor")
set(KORVANTA_MANUFACTURER      "VKTaudio")
# The company as Windows shows it in a file's properties (the version resources);
# everywhere else the maker is KORVANTA_MANUFACTURER.
set(KORVANTA_VERSION_COMPANY   "VKT audio")
set(KORVANTA_MANUFACTURER_CODE "VKTa")
set(KORVANTA_PLUGIN_CODE       "KORV")
set(KORVANTA_VERSION           "1.3.0")
set(KORVANTA_BUNDLE_ID         "com.vktaudio.Korvanta")
set(KORVANTA_LV2_URI           "urn:vktaudio:korvanta")
set(KORVANTA_WEBSITE           "https://vktaudio.example")
set(KORVANTA_EMAIL             "support@vktaudio.example")
# No open licence: the plug-in's data points to the maker's own terms.
set(KORVANTA_LICENSE           "${KORVANTA_WEBSITE}/license")
set(KORVANTA_EDITOR_WIDTH      1214)
set(KORVANTA_EDITOR_HEIGHT     334)
