/*
 * Copies selected bundle assets into the application folder. ensureCopiedAssets asks mustCopy
 * whether the stored version differs from the current one and creates the prefix folders. It then
 * writes each chosen asset that is missing, or every one when the version changed, and only after
 * that stores the current version in the key-value store.
 */
#include "desktop/asset_service.h"

#include <filesystem>
#include <system_error>

#include "core/folders.h"
#include "core/text_file.h"

namespace quillon {

namespace fs = std::filesystem;

namespace {

constexpr const char* copyPrefixes[] = {"assets/bin/", "assets/static/"};

}  // namespace

AssetService::AssetService(Logger& logger, KeyValueStore& store, std::string appDir,
                           std::string version, std::shared_ptr<AssetBundle> bundle)
    : logger_(logger),
      store_(store),
      appDir_(std::move(appDir)),
      version_(std::move(version)),
      bundle_(std::move(bundle)) {}

bool AssetService::mustCopy() {
  // An absent record reads as empty text.
  const std::string stored = store_.get(versionKey).value_or("");
  const std::string& current = getVersion();
  logger_.info("Local version: " + stored + ", Current version: " + current);
  return stored != current;
}

std::vector<std::string> AssetService::listAssets() const {
  return bundle_->listAssets();
}

std::vector<std::string> AssetService::getCopyAssetNames() const {
  std::vector<std::string> names;
  for (const auto& name : listAssets()) {
    for (const char* prefix : copyPrefixes) {
      // rfind from position 0 tests for a prefix, and the break keeps a name from being added
      // twice.
      if (name.rfind(prefix, 0) == 0) {
        names.push_back(name);
        break;
      }
    }
  }
  return names;
}

void AssetService::ensureAssetDirs() {
  for (const char* prefix : copyPrefixes) {
    const fs::path dir = pathFromUtf8(getAppDir() + "/" + prefix);
    std::error_code ec;
    const bool exists = fs::exists(dir, ec);
    if (ec) throw fs::filesystem_error("Exists failed", dir, ec);
    // create_directories also creates any missing parent folders.
    if (!exists) fs::create_directories(dir);
  }
}

void AssetService::ensureCopiedAssets() {
  const bool copyAll = mustCopy();
  const std::string& appDir = getAppDir();
  const auto names = getCopyAssetNames();
  ensureAssetDirs();
  for (const auto& name : names) {
    const std::string target = appDir + "/" + name;
    const fs::path targetPath = pathFromUtf8(target);
    std::error_code ec;
    const bool exists = fs::exists(targetPath, ec);
    if (ec) throw fs::filesystem_error("Cannot check existence of file", targetPath, ec);
    // Existing files are rewritten only when the version changed, each through a temporary file
    // renamed over it.
    if (exists && !copyAll) continue;
    const std::string bytes = bundle_->load(name);
    fs::create_directories(targetPath.parent_path());
    writeFileReplacing(target, bytes);
    logger_.info("Copied " + name + " to " + target);
  }
  // Stored last, so an exception from any copy leaves the old version recorded and the next run
  // tries again.
  store_.set(versionKey, getVersion());
}

}  // namespace quillon
