# Run as a script after JUCE has written an LV2 bundle: completes and corrects the
# data JUCE generates, so hosts and validators read what the plug-in is.
#  - the class (JUCE declares every effect as a plain lv2:Plugin), in the manifest and
#    where the plug-in is described, for hosts that read only one of them;
#  - the plug-in as a doap:Project, the domain of doap:maintainer and doap:release;
#  - the maker's email as a mailto: URI (JUCE writes the bare address, a relative URI);
#  - the licence;
#  - in the editor's data: ui:noUserResize is a feature, not extension data, and
#    opts:interface is extension data (declared there already), not an optional feature;
#  - the factory presets: presets.ttl, written by PRESETS_TOOL, and their entries in the manifest.
# Each edit fails the build when JUCE's text is no longer found, rather than being skipped.
# Arguments: -D BUNDLE=<bundle folder> -D CLASS=<lv2core class name>
#            -D EMAIL=<maker's email> -D LICENSE=<licence URI>
#            -D PRESETS_TOOL=<korvanta-lv2-presets> -D URI=<the plug-in's URI>
#            -D EMULATOR=<what runs the tool in a cross-build; empty in a native one>

set(class "<http://lv2plug.in/ns/lv2core#${CLASS}>")

# Replaces before with after in file; a file that holds after instead is done already.
function(replace_once file before after)
    file(READ "${file}" content)
    string(FIND "${content}" "${before}" found)
    if(found EQUAL -1)
        string(FIND "${content}" "${after}" done)
        if(done EQUAL -1)
            message(FATAL_ERROR "${file}: JUCE's text \"${before}\" was not found; update formats/CompleteLv2Bundle.cmake")
        endif()
        return()
    endif()
    string(REPLACE "${before}" "${after}" content "${content}")
    file(WRITE "${file}" "${content}")
endfunction()

replace_once("${BUNDLE}/manifest.ttl" "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , ${class} ;\n")

replace_once("${BUNDLE}/dsp.ttl" "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , ${class} , doap:Project ;\n\tdoap:license <${LICENSE}> ;\n")
replace_once("${BUNDLE}/dsp.ttl" "foaf:mbox <${EMAIL}>" "foaf:mbox <mailto:${EMAIL}>")

if(EXISTS "${BUNDLE}/ui.ttl")
    replace_once("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n" "\t\topts:interface ,\n\t\tui:resize ;\n")
    replace_once("${BUNDLE}/ui.ttl" "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;")
endif()

# JUCE writes the manifest anew on each build; the presets' entries go at its end once.
execute_process(COMMAND ${EMULATOR} "${PRESETS_TOOL}" "${URI}" "${BUNDLE}"
    OUTPUT_VARIABLE preset_entries RESULT_VARIABLE preset_result)
if(NOT preset_result EQUAL 0)
    message(FATAL_ERROR "${PRESETS_TOOL} failed: ${preset_result}")
endif()
file(READ "${BUNDLE}/manifest.ttl" manifest)
string(FIND "${manifest}" "rdfs:seeAlso <presets.ttl>" presets_listed)
if(presets_listed EQUAL -1)
    file(APPEND "${BUNDLE}/manifest.ttl" "${preset_entries}")
endif()
