#pragma once

#include <string>

/** ADAPTER, to be replaced at the merge of the model's text reading: the reading of a
    typed setting ("--set Name=text") lives with the framework today (core/ParameterTable,
    renderer/SettingText). This is the same reading in plain C++ for the page: the same
    accepted forms, results and messages, over the model's own display texts. When the
    model reads texts itself, the page calls that and this file goes. (The framework's
    number reader keeps 18 significant digits; this one reads them all.) */
namespace SettingTextAdapter
{
/** The normalised value a text asks for, or an error message (then value is untouched). */
struct Reading
{
    float value = 0.0f;
    std::string error; // empty when read
};

Reading parse (int index, const std::string& text);
} // namespace SettingTextAdapter
