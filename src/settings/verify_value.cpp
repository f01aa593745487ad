/*
 * Adapts two callbacks to a StoredField; ticked is copied into both the getter and the default
 * test, while tick is moved into the setter.
 */
#include "settings/verify_value.h"

#include <string>
#include <utility>

namespace vendrill {

StoredField VerifyField(std::function<bool()> ticked, std::function<void(bool)> tick) {
    return {std::string(kVerifyControlName),
            [ticked] { return std::string(ticked() ? "True" : "False"); },
            [tick = std::move(tick)](const std::string& text) { tick(text == "True"); },
            kCheckedSuffix,
            false,
            [ticked] { return !ticked(); }};
}

}  // namespace vendrill
