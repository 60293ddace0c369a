#pragma once

#include <juce_graphics/juce_graphics.h>

#include <iostream>

/** Writes an image as a PNG file, replacing any file there, and says so on standard
    output (or on standard error why not). For the programs that draw pictures. */
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream out;

    if (! juce::PNGImageFormat().writeImageToStream (image, out) || ! file.replaceWithData (out.getData(), out.getDataSize()))
    {
        std::cerr << "Cannot write " << file.getFullPathName() << std::endl;
        return false;
    }

    std::cout << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
    return true;
}
