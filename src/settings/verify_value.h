#pragma once

#include <functional>
#include <string_view>

#include "settings/form_storage.h"

namespace vendrill {

// The name of the main window's "Verify by test restore" box, and so of its
// remembered value: "chkVerify_Checked", "True" or "False".
inline constexpr std::string_view kVerifyControlName = "chkVerify";

// The box as a remembered value beside the fields. Off is its default: a
// save leaves the value out while the box is off and none was ever stored,
// so settings from before the box read and write as they did. Any stored
// form other than the text "True" reads as off.
StoredField VerifyField(std::function<bool()> ticked, std::function<void(bool)> tick);

}  // namespace vendrill
