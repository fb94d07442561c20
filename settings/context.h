#pragma once
// The record that describes the whole application to the shell, built from constants alone.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "shell/access.h"
#include "shell/assets.h"
#include "shell/image.h"

namespace dorumi {

struct ApplicationContext {
    AppSettings settings;
    PackageIdentity package;
    std::optional<shell::Image> app_image;
    shell::Image default_window_icon;
    std::optional<shell::Image> tray_icon;
    shell::AccessAuthority access;
    std::unique_ptr<shell::Assets> assets;  // an EmbeddedAssets holding the page table
    std::vector<std::string> page_start_scripts;
};

// Takes the page table without looking inside; every call gives a context of the same content.
ApplicationContext build_application_context(shell::AssetTable table);

// The start-up thread's body.
ApplicationContext run_context_thread(shell::AssetTable table);

// Equal content: every member equal, and both asset interfaces embedded views of the same table.
bool same_content(const ApplicationContext& a, const ApplicationContext& b);

}  // namespace dorumi
