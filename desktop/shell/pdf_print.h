// The page printed to a PDF file by WebKit's print operation: A4 portrait,
// margins of 12 mm (14 mm at the bottom), backgrounds printed, no header or
// footer of the browser.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "core/exports.h"

namespace dremo::desktop {

// The page setup and print settings of one export to `uri`.
void apply_pdf_print_settings(GtkPageSetup* page, GtkPrintSettings* settings, const char* uri);

// Starts printing the view's page to `target`; the outcome reaches `slot`
// when WebKit reports it. REQUIRES: on the event-loop thread.
void print_to_pdf(WebKitWebView* view, const std::filesystem::path& target, std::shared_ptr<PdfResultSlot> slot);

}  // namespace dremo::desktop
