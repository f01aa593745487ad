/*
 * Carries a window's placement and field texts between the window and a value store, in one batch
 * each way. The show, close and destroy events run Restore or Save through Report, which turns
 * exceptions into calls to the reporter. Two flags link the steps: restored_ lets Save write the
 * placement and the fields, and saved_ spares the destroy event a second save. A restore sets the
 * normal place first, then the fields, and the maximised place last.
 */
#include "settings/form_storage.h"

#include <cstdint>
#include <limits>

#include "errors/exceptions.h"
#include "settings/value_reading.h"

namespace vendrill {
namespace {

// The version of the remembered settings; stored ones apply when at least this.
constexpr std::int32_t kVersion = 0;

const std::string kFormVersion(kFormVersionName);
const std::string kFlags(kFlagsName);
const std::string kPixelsPerInch(kPixelsPerInchName);
const std::string kMinMaxPos(kMinMaxPosName);
const std::string kNormPos(kNormPosName);

// A batch of the store's reads or writes for the life of the object: ended
// without storing unless Commit ended it.
class StoreBatch {
  public:
    explicit StoreBatch(ValueStore& store) : store_(store) { store_.BeginBatch(); }
    ~StoreBatch() {
        if (open_) store_.EndBatch(false);
    }
    StoreBatch(const StoreBatch&) = delete;
    StoreBatch& operator=(const StoreBatch&) = delete;

    // open_ is cleared before the call, so the destructor does not end the batch a second time
    // even if EndBatch fails or throws.
    bool Commit() {
        open_ = false;
        return store_.EndBatch(true);
    }

  private:
    ValueStore& store_;
    bool open_ = true;
};

std::string JoinFour(int a, int b, int c, int d) {
    return std::to_string(a) + ',' + std::to_string(b) + ',' + std::to_string(c) + ',' +
           std::to_string(d);
}

// Nothing for an index past the last word, so a short value such as "10,20" leaves the caller its
// own default for the rest.
std::optional<int> WordAsInteger(const std::vector<std::string_view>& words, std::size_t index) {
    if (index >= words.size()) return std::nullopt;
    return ParseDecimalInteger(words[index]);
}

Exception OpenForWriteError(const ValueStore& store) {
    return Exception("Unable to open key \"" + std::string(kHiveName) + '\\' + store.KeyPath() +
                     "\" for write");
}

bool FitsInt(std::int64_t value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

}  // namespace

FormStorage::FormStorage(ValueStore& store, PlacementLayer& window, std::vector<StoredField> fields,
                         ErrorReporter reportError)
    : store_(store),
      window_(window),
      fields_(std::move(fields)),
      reportError_(std::move(reportError)) {}

void FormStorage::WindowShowing() {
    if (!restored_) Report(&FormStorage::Restore);
}

void FormStorage::WindowClosed() {
    Report(&FormStorage::Save);
}

void FormStorage::WindowDestroying() {
    if (!saved_) Report(&FormStorage::Save);
}

void FormStorage::Report(void (FormStorage::*step)()) {
    try {
        (this->*step)();
    } catch (std::exception& error) {
        if (reportError_) reportError_(error);
    } catch (...) {
        Exception error("Unknown error");
        if (reportError_) reportError_(error);
    }
}

void FormStorage::Restore() {
    saved_ = false;
    // Set before anything is read: a restore that throws is not tried again at the next show, and
    // a later Save writes the window's state in full.
    restored_ = true;
    // Not committed, so the batch ends without storing when Restore returns or throws.
    const StoreBatch reads(store_);
    // A missing version counts as 0, which passes while kVersion is 0; a negative one skips the
    // stored place and fields.
    if (ReadInteger(kFormVersion).value_or(0) >= kVersion) {
        RestorePlacement();
        RestoreFields();
    }
    // Runs whatever the version, and after RestorePlacement, whose placement still carries the
    // window's earlier maxPosition.
    ApplyMaximisedPosition();
}

void FormStorage::RestorePlacement() {
    WindowPlacement placement = window_.GetPlacement();
    // Keeps a window that is not yet visible hidden, as SetPlacement would otherwise carry out the
    // show command it was read with.
    if (!window_.IsVisible()) placement.showCmd = kShowHide;
    if (const auto flags = ReadInteger(kFlags))
        placement.flags = static_cast<std::uint32_t>(*flags);

    const std::string suffix = ResolutionSuffix();
    bool found = false;
    bool fits = true;

    const std::string minMax = ReadForResolution(kMinMaxPos, suffix);
    if (!minMax.empty()) {
        found = true;
        const auto words = SplitWords(minMax);
        // The last two of the four stored words, the maximised position, are not read;
        // ApplyMaximisedPosition works that out from the frame.
        placement.minPosition = {WordAsInteger(words, 0).value_or(0),
                                 WordAsInteger(words, 1).value_or(0)};
    }

    const std::string normal = ReadForResolution(kNormPos, suffix);
    if (!normal.empty()) {
        found = true;
        const auto words = SplitWords(normal);
        Rect& rect = placement.normalPosition;
        // Only the stored corner is used and the window keeps its present size: an 800 by 600
        // window with "100,50,500,400" stored goes to 100,50,900,650.
        const std::int64_t width = std::int64_t{rect.right} - rect.left;
        const std::int64_t height = std::int64_t{rect.bottom} - rect.top;
        const int left = WordAsInteger(words, 0).value_or(rect.left);
        const int top = WordAsInteger(words, 1).value_or(rect.top);
        // A stored place so far out that the window's far edges leave the
        // coordinate range is not applied.
        const std::int64_t right = left + width;
        const std::int64_t bottom = top + height;
        fits = FitsInt(right) && FitsInt(bottom);
        if (fits) rect = {left, top, static_cast<int>(right), static_cast<int>(bottom)};
    }

    // Stored flags alone do not cause a placement; one of the two positions must have been found.
    if (!found) return;
    const int current = window_.PixelsPerInch();
    // Coordinates saved at another pixel density are not applied; a store without the density
    // counts as matching.
    if (ReadInteger(kPixelsPerInch).value_or(current) == current && fits &&
        placement.normalPosition.right > placement.normalPosition.left) {
        window_.SetPlacement(placement);
    }
}

void FormStorage::RestoreFields() {
    for (const StoredField& field : fields_) {
        try {
            const std::string name = field.controlName + std::string(field.suffix);
            // An absent value leaves the field's text alone, which is what lets Save omit fields
            // at their default.
            if (!store_.ValueExists(name)) continue;
            if (field.number) {
                if (const auto number = ReadInteger(name)) field.setText(std::to_string(*number));
            } else if (const auto text = ReadText(name)) {
                field.setText(*text);
            }
        } catch (...) {
            // A field that cannot be read keeps its designed text.
        }
    }
}

void FormStorage::ApplyMaximisedPosition() {
    WindowPlacement placement = window_.GetPlacement();
    const Size frame = window_.DialogFrameSize();
    // The window's outer edges go beyond the screen's by the frame: a frame of 8 by 8 gives -8,-8.
    placement.maxPosition = {-frame.width, -frame.height};
    if (!window_.IsVisible()) placement.showCmd = kShowHide;
    window_.SetPlacement(placement);
}

// The writes are one batch: a store that gathers them stores all or, when
// a write fails, none.
void FormStorage::Save() {
    StoreBatch writes(store_);
    WriteDword(kFormVersion, static_cast<std::uint32_t>(kVersion));
    // A window that was never shown holds just its designed state, so only the version is written
    // and the stored place and fields survive. saved_ stays false here.
    if (!restored_) {
        if (!writes.Commit()) throw OpenForWriteError(store_);
        return;
    }

    const WindowPlacement placement = window_.GetPlacement();
    WriteDword(kFlags, placement.flags);
    WriteDword(kPixelsPerInch, static_cast<std::uint32_t>(window_.PixelsPerInch()));

    const std::string suffix = ResolutionSuffix();
    const std::string minMax = JoinFour(placement.minPosition.x, placement.minPosition.y,
                                        placement.maxPosition.x, placement.maxPosition.y);
    // Each position is written twice: under the screen size, for a return to that resolution, and
    // under the plain name, which serves resolutions that have no value yet.
    WriteText(kMinMaxPos + suffix, minMax);
    WriteText(kMinMaxPos, minMax);

    const Rect& rect = placement.normalPosition;
    const std::string normal = JoinFour(rect.left, rect.top, rect.right, rect.bottom);
    WriteText(kNormPos + suffix, normal);
    WriteText(kNormPos, normal);

    for (const StoredField& field : fields_) {
        const std::string name = field.controlName + std::string(field.suffix);
        // A value already in the store is overwritten even at the default; left alone, the old one
        // would come back at the next restore.
        if (field.atDefault && field.atDefault() && !store_.ValueExists(name)) continue;
        if (field.number)
            WriteDword(name,
                       static_cast<std::uint32_t>(ParseDecimalInteger(field.text()).value_or(0)));
        else
            WriteText(name, field.text());
    }
    if (!writes.Commit()) throw OpenForWriteError(store_);
    // Reached only after a successful commit, so a save that failed at close is tried again when
    // the window is destroyed.
    saved_ = true;
}

std::optional<std::int32_t> FormStorage::ReadInteger(const std::string& name) const {
    const auto value = store_.ReadValue(name);
    return value ? IntegerFromValue(*value) : std::nullopt;
}

std::optional<std::string> FormStorage::ReadText(const std::string& name) const {
    const auto value = store_.ReadValue(name);
    return value ? TextFromValue(*value) : std::nullopt;
}

std::string FormStorage::ReadForResolution(const std::string& name,
                                           const std::string& suffix) const {
    const std::string own = name + suffix;
    // The plain name is used only if the one for this resolution does not exist; one that exists
    // but yields no text gives an empty string, which callers take as not stored.
    return ReadText(store_.ValueExists(own) ? own : name).value_or(std::string());
}

std::string FormStorage::ResolutionSuffix() const {
    const Size screen = window_.ScreenSize();
    // On a 1920 by 1080 screen this gives "(1920x1080)". Save and restore must build it alike to
    // find each other's values.
    return '(' + std::to_string(screen.width) + 'x' + std::to_string(screen.height) + ')';
}

void FormStorage::EnsureKey() {
    if (!store_.KeyExists() && !store_.CreateKey())
        throw Exception("Unable to create key '" + store_.KeyPath() + "'");
}

void FormStorage::WriteText(const std::string& name, const std::string& text) {
    EnsureKey();
    if (!store_.WriteText(name, text)) throw OpenForWriteError(store_);
}

void FormStorage::WriteDword(const std::string& name, std::uint32_t value) {
    EnsureKey();
    if (!store_.WriteDword(name, value)) throw OpenForWriteError(store_);
}

}  // namespace vendrill
