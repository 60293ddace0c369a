#pragma once

// The reader lives in the model (model/SavedStateReader.h); this name stays until
// core/UserPresetStore.cpp includes it from there.
#include "model/SavedStateReader.h"
