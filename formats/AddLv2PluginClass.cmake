# Run as a script after JUCE has written an LV2 bundle: adds the plug-in's class
# (JUCE declares every effect as a plain lv2:Plugin) to the bundle's manifest.
# Arguments: -D BUNDLE=<bundle folder> -D URI=<plug-in URI> -D CLASS=<lv2core class name>
set(manifest "${BUNDLE}/manifest.ttl")
set(line "<${URI}> a <http://lv2plug.in/ns/lv2core#${CLASS}> .")
file(READ "${manifest}" content)
string(FIND "${content}" "${line}" found)
if(found EQUAL -1)
    file(APPEND "${manifest}" "\n${line}\n")
endif()
