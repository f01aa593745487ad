#pragma once

namespace vendrill {

// Registers the forms' pictures (they live in a static library, whose
// resources are not registered by themselves). Safe to call more than once.
void InitUiResources();

}  // namespace vendrill
