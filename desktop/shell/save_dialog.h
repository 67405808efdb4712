// The save dialog: GTK's file chooser, shown from the event loop for a
// caller that waits on another thread, so other commands go on meanwhile.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include "core/exports.h"

namespace dremo::desktop {

inline constexpr std::string_view kSaveDialogTitle = "اختر مكان الحفظ";

// Opens the dialog over `parent` with the title, one filter of the
// extension, the cleaned suggested name and the Documents folder (when the
// system names one), and waits for the user. The chosen local path brought
// to the extension, or nothing when cancelled. REQUIRES: not called on the
// event-loop thread.
std::optional<std::filesystem::path> pick_save_path(GtkWindow* parent, const SaveRequest& request);

}  // namespace dremo::desktop
